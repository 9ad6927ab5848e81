/*
 * Each prompt replaces one field of shownProgram in memory and sets modified; the level file is
 * not touched here. The edit reaches the file when SaveProgram runs, and until then ReloadProgram
 * returns early so that it does not read over the edit. Every write and read is followed by
 * CheckIo with a text that names the step and the function.
 */
#include "program_prompts.h"

#include "console.h"
#include "program_store.h"

namespace {

// Marks the program edited, then writes the prompt in green; what the user
// types behind it echoes in light grey.
void BeginPrompt(const char* prompt, const char* place) {
    // Set before the input is read, so retyping the same text also counts as an edit.
    modified = true;
    SetTextColor(kGreen);
    WriteText(prompt);
    CheckIo(place);
    SetTextColor(kLightGrey);
}

void ReadTextField(CountedString<255>& field, const char* place) {
    ReadLine(field);
    CheckIo(place);
}

void ReadNumberField(LittleEndian32& field, const char* place) {
    // The number waits in a local so that the field changes only after CheckIo has run.
    int32_t value = ReadNumber();
    CheckIo(place);
    SetInt32(field, value);
}

}  // namespace

void EnterName() {
    BeginPrompt("What will this program be called? ", "WriteText in EnterName");
    ReadTextField(shownProgram.name, "ReadLine in EnterName");
}

void EnterDeathLine() {
    BeginPrompt("What will this program say when killed? ", "WriteText in EnterDeathLine");
    ReadTextField(shownProgram.deathLine, "ReadLine in EnterDeathLine");
}

void EnterKillLine() {
    BeginPrompt("What will this program say when it kills? ", "WriteText in EnterKillLine");
    ReadTextField(shownProgram.killLine, "ReadLine in EnterKillLine");
}

void EnterTotalSize() {
    BeginPrompt("How big will this program be? ", "WriteText in EnterTotalSize");
    ReadNumberField(shownProgram.totalSize, "ReadNumber in EnterTotalSize");
}

void EnterReward() {
    BeginPrompt("How much of a reward will the player get for killing this program? ", "WriteText in EnterReward");
    ReadNumberField(shownProgram.reward, "ReadNumber in EnterReward");
}
