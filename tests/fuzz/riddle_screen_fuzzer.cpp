// ListRiddle on a riddle record of arbitrary bytes, as a riddle file may
// hold: length bytes up to 255 in fields of 80 and 50 characters must show
// at most the capacity, as glyphs, and nothing else.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "riddle_screen.h"
#include "riddle_state.h"
#include "screen_check.h"

// The riddle editor's state; its main program, which normally holds it, is not linked.
int16_t riddleNumber = 0;
RiddleRecord riddle = {};
RecordFile riddleFile = {};

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CaptureConsole();
    return 0;
}

// Input: the 912 bytes of the record (missing ones are 0), then the riddle
// number, 16-bit little-endian.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::memset(&riddle, 0, sizeof riddle);
    std::memcpy(&riddle, data, size < sizeof riddle ? size : sizeof riddle);
    uint8_t number[2] = {1, 0};
    if (size > sizeof riddle) std::memcpy(number, data + sizeof riddle, size - sizeof riddle < 2 ? size - sizeof riddle : 2);
    riddleNumber = int16_t(uint16_t(number[0] | number[1] << 8));

    ClearCapture();
    ListRiddle();
    std::string output = CapturedOutput();

    CheckConsoleStream(output);
    std::vector<std::string> rows = TextRows(output);
    // Line 1 always, then the lines before the first empty one.
    size_t lines = 1;
    while (lines < size_t(kRiddleLines) && riddle.lines[lines].length != 0) ++lines;
    FUZZ_CHECK(rows.size() == lines + 4, "%zu rows for %zu lines", rows.size(), lines);
    FUZZ_CHECK(rows[0] == "Riddle Number: " + std::to_string(riddleNumber), "header row %s", rows[0].c_str());
    for (size_t k = 0; k < lines; ++k) {
        std::string label = std::to_string(k + 1) + "] ";
        std::string name = "line " + std::to_string(k + 1);
        CheckFieldRow(rows[1 + k], label, riddle.lines[k].text, riddle.lines[k].length, 80, name.c_str());
    }
    CheckFieldRow(rows[lines + 1], "B] ", riddle.answer.text, riddle.answer.length, 50, "answer");
    CheckFieldRow(rows[lines + 2], "C] ", riddle.clue.text, riddle.clue.length, 50, "clue");
    FUZZ_CHECK(rows[lines + 3].empty(), "output after the clue's line end");
    return 0;
}
