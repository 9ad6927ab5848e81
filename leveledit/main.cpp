// leveledit: edits the programs (opponents) of one of the game's twelve levels.
#include <cstring>

#include "console.h"
#include "info_options.h"
#include "program_prompts.h"
#include "program_screen.h"
#include "program_store.h"

namespace {

const char kHelp[] =
    "Usage: leveledit [-h | --help | --version]\n"
    "Edits the programs (opponents) of one of the game's twelve levels, one per\n"
    "screen, in LEVEL1.DAT ... LEVEL12.DAT in the current directory. It asks for\n"
    "the level (1 to 12) and creates that level's file when it does not exist.\n"
    "Demo files to try it on: datfile demo [DIRECTORY]\n"
    "\n"
    "Keys at the program screen, letters in either case:\n"
    "  A to E   retype the name, death line, kill line, total size or reward\n"
    "  + and -  write the shown program, show the next or the one before\n"
    "  Q        quit, writing the shown program first if it was edited\n"
    "  Ctrl-C   end at once with status 255; edits not yet written are lost\n"
    "\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the version, copyright and licence and exit\n";

// ReadCommand sets it and RunCommand acts on it, so they must run in that order.
uint8_t command = 0;  // the command key last accepted

void AskLevel() {
    ClearScreen();
    SetTextColor(kLightGreen);
    WriteText("What level will we be editting? ");
    CheckIo("WriteText in AskLevel");
    do {
        // The casts keep the low 16 bits as a signed number: 65535 would become -1, which fails
        // the range test, and another number is read without the question being written again.
        level = int16_t(uint16_t(uint32_t(ReadNumber())));
        CheckIo("ReadNumber in AskLevel");
    } while (level < 1 || level > 12);
}

// Waits for one of the eight command keys; others are not echoed.
void ReadCommand() {
    // strchr also finds the string's closing zero, so a key of 0 needs its own test or it would be
    // accepted.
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
    // A new file put under the name since the last look gets the last edit
    // written too, while the editor still runs.
    FollowName(levelFile);
    CheckIo("FollowName in Quit");
    EndProgram(0);
}

void RunCommand() {
    // No default is needed, since ReadCommand lets through only the eight keys handled here. A new
    // key has to be added to its string as well, and to kHelp.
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

int main(int argc, char** argv) {
    AnswerCommandLine(argc, argv, "leveledit", kHelp);
    StartConsole();
    writeUnsavedRecord = WriteUnsavedProgram;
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
