// riddleedit: steps through the game's riddles in RIDDLES.DAT, one per screen.
#include "console.h"
#include "riddle_editors.h"
#include "riddle_state.h"

int16_t riddleNumber = 0;
RiddleRecord riddle = {};
RecordFile riddleFile = {};

namespace {

// How long one wait for the answer at "Continue? " may sleep between polls.
constexpr int kContinuePollMs = 1000;

void OpenRiddleFile() {
    OpenExisting(riddleFile, "RIDDLES.DAT", kRiddleSlotSize);
    CheckIo("OpenExisting in OpenRiddleFile");
}

void LoadRiddle() {
    SeekSlot(riddleFile, riddleNumber);
    CheckIo("SeekSlot in LoadRiddle");
    ReadSlot(riddleFile, &riddle);
    CheckIo("ReadSlot in LoadRiddle");
}

void ListRiddle() {
    SetTextColor(kRed);
    WriteText("Riddle Number");
    CheckIo("WriteText in ListRiddle");
    SetTextColor(kWhite);
    WriteText(": ");
    CheckIo("WriteText in ListRiddle");
    SetTextColor(kLightRed);
    WriteNumber(riddleNumber);
    CheckIo("WriteNumber in ListRiddle");
    NewLine();
    CheckIo("NewLine in ListRiddle");

    // Line 1 always, then each line up to the first empty one.
    for (int k = 1;; ++k) {
        WriteNumber(k);
        CheckIo("WriteNumber in ListRiddle");
        WriteText("] ");
        CheckIo("WriteText in ListRiddle");
        WriteText(riddle.lines[k - 1]);
        CheckIo("WriteText in ListRiddle");
        NewLine();
        CheckIo("NewLine in ListRiddle");
        if (k >= kRiddleLines || riddle.lines[k].length == 0) break;
    }
    WriteText("B] ");
    CheckIo("WriteText in ListRiddle");
    WriteText(riddle.answer);
    CheckIo("WriteText in ListRiddle");
    NewLine();
    CheckIo("NewLine in ListRiddle");
    WriteText("C] ");
    CheckIo("WriteText in ListRiddle");
    WriteText(riddle.clue);
    CheckIo("WriteText in ListRiddle");
    NewLine();
    CheckIo("NewLine in ListRiddle");
}

void RunCommandKey() {
    switch (UpperCase(ReadKey())) {
        case 'A': EnterLines(); break;
        case 'B': EnterAnswer(); break;
        case 'C': EnterClue(); break;
        default: break;
    }
}

void WriteBackRiddle() {
    SeekSlot(riddleFile, riddleNumber);
    CheckIo("SeekSlot in WriteBackRiddle");
    WriteSlot(riddleFile, &riddle);
    CheckIo("WriteSlot in WriteBackRiddle");
}

// Returns false when the user answers "N".
bool AskContinue() {
    SetTextColor(kMagenta);
    WriteText("Continue? ");
    CheckIo("WriteText in AskContinue");
    SetTextColor(kLightMagenta);
    while (!KeyPressed()) WaitForKeyboard(kContinuePollMs);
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
