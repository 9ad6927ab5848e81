// DrawProgramScreen on a program record of arbitrary bytes, as a level file
// may hold: the screen must show each text field within its capacity, as
// glyphs, and nothing else.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "program_screen.h"
#include "program_store.h"
#include "screen_check.h"

namespace {

// The stored number, read here without the editor's helper.
int32_t Stored(const LittleEndian32& field) {
    const uint8_t* b = field.bytes;
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

void CheckText(const std::string& row, const char* label, const CountedString<255>& field, const char* name) {
    CheckFieldRow(row, label, field.text, field.length, 255, name);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CaptureConsole();
    return 0;
}

// Input: the 776 bytes of the record (missing ones are 0), then the shown
// program number and the count, 16-bit little-endian each.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::memset(&shownProgram, 0, sizeof shownProgram);
    std::memcpy(&shownProgram, data, size < sizeof shownProgram ? size : sizeof shownProgram);
    uint8_t counters[4] = {1, 0, 1, 0};
    if (size > sizeof shownProgram) {
        size_t extra = size - sizeof shownProgram;
        std::memcpy(counters, data + sizeof shownProgram, extra < 4 ? extra : 4);
    }
    currentProgram = int16_t(uint16_t(counters[0] | counters[1] << 8));
    programCount = int16_t(uint16_t(counters[2] | counters[3] << 8));

    ClearCapture();
    DrawProgramScreen();
    std::string output = CapturedOutput();

    CheckConsoleStream(output);
    std::vector<std::string> rows = TextRows(output);
    FUZZ_CHECK(rows.size() == 8, "%zu rows", rows.size());
    FUZZ_CHECK(rows[0] == "Program Number: " + std::to_string(currentProgram) + " of " + std::to_string(programCount),
               "header row %s", rows[0].c_str());
    CheckText(rows[1], "A] Program Name: ", shownProgram.name, "name");
    CheckText(rows[2], "B] Death Line: ", shownProgram.deathLine, "death line");
    CheckText(rows[3], "C] Kill Line: ", shownProgram.killLine, "kill line");
    CheckNumberRow(rows[4], "D] Total Size: ", Stored(shownProgram.totalSize), "total size");
    CheckNumberRow(rows[5], "E] Reward: ", Stored(shownProgram.reward), "reward");
    FUZZ_CHECK(rows[6].empty(), "row between the fields and the prompt is not blank");
    FUZZ_CHECK(rows[7] == "Your Choice (Q=Quit, +/- to change program): ", "prompt row %s", rows[7].c_str());
    return 0;
}
