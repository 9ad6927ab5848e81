#include "riddle_editors.h"

#include "console.h"
#include "riddle_state.h"

void EnterLines() {
    int16_t k = 1;
    SetTextColor(kYellow);
    WriteText("Enter your lines:");
    CheckIo("WriteText in EnterLines");
    NewLine();
    CheckIo("NewLine in EnterLines");
    for (;;) {
        SetTextColor(kLightGreen);
        WriteNumber(k);
        CheckIo("WriteNumber in EnterLines");
        SetTextColor(kGreen);
        WriteText("> ");
        CheckIo("WriteText in EnterLines");
        SetTextColor(kLightMagenta);
        CountedString<80>& line = riddle.lines[k - 1];
        // A paste's lines fill the prompts that follow; what is left of it
        // when the lines end is dropped.
        ReadNextLine(line);
        CheckIo("ReadLine in EnterLines");
        ++k;
        // An empty line ends the input; ten lines are all there is.
        if (k > kRiddleLines || line.length == 0) {
            DropRestOfPaste();
            return;
        }
    }
}

void EnterAnswer() {
    SetTextColor(kLightBlue);
    WriteText("What's the answer: ");
    CheckIo("WriteText in EnterAnswer");
    SetTextColor(kCyan);
    for (;;) {
        ReadLine(riddle.answer);
        CheckIo("ReadLine in EnterAnswer");
        for (int i = 0; i < riddle.answer.length; ++i) riddle.answer.text[i] = UpperCase(riddle.answer.text[i]);
        // An answer never ends with "."; it is asked for again.
        if (riddle.answer.length == 0 || riddle.answer.text[riddle.answer.length - 1] != '.') return;
    }
}

void EnterClue() {
    SetTextColor(kLightGrey);
    WriteText("What's the clue  : ");
    CheckIo("WriteText in EnterClue");
    SetTextColor(kWhite);
    // A clue is never empty; it is asked for again.
    do {
        ReadLine(riddle.clue);
        CheckIo("ReadLine in EnterClue");
    } while (riddle.clue.length == 0);
}
