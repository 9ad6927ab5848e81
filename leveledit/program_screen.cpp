/*
 * Draws the shown program from memory: a header with its number and the count, three text rows,
 * two number rows and the choice prompt. It reads no key and changes none of the editor's state,
 * so shownProgram must be up to date before the call. The row helpers report failures under the
 * name DrawProgramScreen, the one function that calls them.
 */
#include "program_screen.h"

#include "console.h"
#include "program_store.h"

namespace {

void DrawNumberRow(const char* label, int32_t value) {
    SetTextColor(kMagenta);
    WriteText(label);
    CheckIo("WriteText in DrawProgramScreen");
    SetTextColor(kLightMagenta);
    WriteNumber(value);
    CheckIo("WriteNumber in DrawProgramScreen");
    NewLine();
    CheckIo("NewLine in DrawProgramScreen");
}

void DrawTextRow(const char* label, const CountedString<255>& text) {
    SetTextColor(kMagenta);
    WriteText(label);
    CheckIo("WriteText in DrawProgramScreen");
    SetTextColor(kLightMagenta);
    WriteText(text);
    CheckIo("WriteText in DrawProgramScreen");
    NewLine();
    CheckIo("NewLine in DrawProgramScreen");
}

}  // namespace

void DrawProgramScreen() {
    SetTextColor(kLightGrey);
    WriteText("Program Number: ");
    CheckIo("WriteText in DrawProgramScreen");
    SetTextColor(kWhite);
    // May be one above the count: stepping on from the last of 3 programs shows "4 of 3" until
    // SaveProgram raises the count.
    WriteNumber(currentProgram);
    CheckIo("WriteNumber in DrawProgramScreen");
    SetTextColor(kLightGrey);
    WriteText(" of ");
    CheckIo("WriteText in DrawProgramScreen");
    SetTextColor(kWhite);
    WriteNumber(programCount);
    CheckIo("WriteNumber in DrawProgramScreen");
    NewLine();
    CheckIo("NewLine in DrawProgramScreen");

    DrawTextRow("A] Program Name: ", shownProgram.name);
    DrawTextRow("B] Death Line: ", shownProgram.deathLine);
    DrawTextRow("C] Kill Line: ", shownProgram.killLine);
    // Stored as little-endian bytes, so GetInt32 turns them into a number first.
    DrawNumberRow("D] Total Size: ", GetInt32(shownProgram.totalSize));
    DrawNumberRow("E] Reward: ", GetInt32(shownProgram.reward));
    NewLine();
    CheckIo("NewLine in DrawProgramScreen");

    SetTextColor(kWhite);
    WriteText("Your Choice (Q=Quit, +/- to change program): ");
    CheckIo("WriteText in DrawProgramScreen");
    SetTextColor(kLightGrey);
}
