/*
 * Lists the riddle in memory, so LoadRiddle must have filled it first; the letters B and C before
 * the answer and the clue are the keys that RunCommandKey takes to retype them.
 */
#include "riddle_screen.h"

#include "console.h"
#include "riddle_state.h"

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
        // As k counts from 1, lines[k] is the line after the one just written. The limit is tested
        // first because at k = 10 lines[10] would lie past the array.
        if (k >= kRiddleLines || riddle.lines[k].length == 0) break;
    }
    WriteText("B] ");
    CheckIo("WriteText in ListRiddle");
    // The record stores the clue before the answer; the screen turns them round.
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
