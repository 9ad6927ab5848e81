// riddleedit: steps through the game's riddles in RIDDLES.DAT, one per screen.
#include "console.h"
#include "riddle_editors.h"
#include "riddle_file.h"
#include "riddle_screen.h"
#include "riddle_state.h"

int16_t riddleNumber = 0;
RiddleRecord riddle = {};
RecordFile riddleFile = {};

namespace {

void RunCommandKey() {
    switch (UpperCase(ReadKey())) {
        case 'A': EnterLines(); break;
        case 'B': EnterAnswer(); break;
        case 'C': EnterClue(); break;
        default: break;
    }
}

// Returns false when the user answers "N".
bool AskContinue() {
    SetTextColor(kMagenta);
    WriteText("Continue? ");
    CheckIo("WriteText in AskContinue");
    SetTextColor(kLightMagenta);
    while (!KeyPressed()) WaitForKeyboard(-1);  // asleep until a key (or the break signal) comes
    return UpperCase(ReadKey()) != 'N';
}

}  // namespace

int main() {
    StartConsole();
    riddleNumber = 1;
    OpenRiddleFile();
    for (;;) {
        ClearScreen();
        LoadRiddle();
        ListRiddle();
        RunCommandKey();
        WriteBackRiddle();
        ++riddleNumber;
        if (!AskContinue()) break;
    }
    Close(riddleFile);
    CheckIo("Close in riddleedit");
    EndProgram(0);
}
