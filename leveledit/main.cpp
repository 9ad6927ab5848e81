// leveledit: edits the programs (opponents) of one of the game's twelve levels.
#include <cstring>

#include "console.h"
#include "program_prompts.h"
#include "program_screen.h"
#include "program_store.h"

namespace {

uint8_t command = 0;  // the command key last accepted

void AskLevel() {
    ClearScreen();
    SetTextColor(kLightGreen);
    WriteText("What level will we be editting? ");
    CheckIo("WriteText in AskLevel");
    do {
        level = int16_t(uint16_t(uint32_t(ReadNumber())));
        CheckIo("ReadNumber in AskLevel");
    } while (level < 1 || level > 12);
}

// Waits for one of the eight command keys; others are not echoed.
void ReadCommand() {
    do {
        command = UpperCase(ReadKey());
    } while (command == 0 || std::strchr("ABCDEQ+-", command) == nullptr);
    WriteChar(command);
    CheckIo("WriteChar in ReadCommand");
    NewLine();
    CheckIo("NewLine in ReadCommand");
    NewLine();
    CheckIo("NewLine in ReadCommand");
}

void Quit() {
    if (modified) SaveProgram();
    EndProgram(0);
}

void RunCommand() {
    switch (command) {
        case 'A': EnterName(); break;
        case 'B': EnterDeathLine(); break;
        case 'C': EnterKillLine(); break;
        case 'D': EnterTotalSize(); break;
        case 'E': EnterReward(); break;
        case '+': NextProgram(); break;
        case '-': PreviousProgram(); break;
        case 'Q': Quit();
    }
}

}  // namespace

int main() {
    StartConsole();
    AskLevel();
    OpenLevelFile();
    for (;;) {
        ClearScreen();
        ReloadProgram();
        DrawProgramScreen();
        ReadCommand();
        RunCommand();
    }
}
