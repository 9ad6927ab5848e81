// riddleedit: steps through the game's riddles in RIDDLES.DAT, one per screen.
#include "console.h"
#include "info_options.h"
#include "riddle_editors.h"
#include "riddle_file.h"
#include "riddle_screen.h"
#include "riddle_state.h"

// Zero until main sets it to 1; LoadRiddle rejects numbers below 1.
int16_t riddleNumber = 0;
RiddleRecord riddle = {};
RecordFile riddleFile = {};

namespace {

const char kHelp[] =
    "Usage: riddleedit [-h | --help | --version]\n"
    "Steps through the game's riddles in RIDDLES.DAT in the current directory,\n"
    "one per screen from riddle 1, and writes each back into its place. The file\n"
    "must exist; riddleedit never creates it or changes its length.\n"
    "Demo files to try it on: datfile demo [DIRECTORY]\n"
    "\n"
    "Keys at each riddle, letters in either case:\n"
    "  A        retype the riddle's lines (an empty line ends them)\n"
    "  B        retype the answer\n"
    "  C        retype the clue\n"
    "  other    change nothing\n"
    "  N        at \"Continue? \": end; any other key shows the next riddle\n"
    "  Ctrl-C   end at once with status 255; edits not yet written are lost\n"
    "\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the version, copyright and licence and exit\n";

// One key is read per riddle and the loop then moves on, so changing both the answer and the clue
// of one riddle takes two runs.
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

int main(int argc, char** argv) {
    AnswerCommandLine(argc, argv, "riddleedit", kHelp);
    StartConsole();
    writeUnsavedRecord = WriteUnsavedRiddle;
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
    // A new file put under the name since the last look gets the last edit
    // written too, while the editor still runs.
    FollowName(riddleFile);
    CheckIo("FollowName in riddleedit");
    Close(riddleFile);
    CheckIo("Close in riddleedit");
    EndProgram(0);
}
