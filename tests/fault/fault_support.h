// Shared by the fault tests: the demo data files, how a run ended, and the
// checks on terminal settings and on file slots.
#pragma once
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <termios.h>

#include <optional>
#include <string>

constexpr size_t kLevelSlot = 776;
constexpr size_t kRiddleSlot = 912;

// LEVEL1.DAT (3 programs, 4 slots) and RIDDLES.DAT (4 riddles, 5 slots) as
// `datfile demo` writes them; made once per test process.
struct DemoFiles {
    std::string level1;
    std::string riddles;
};
const DemoFiles& Demo();

// The bytes of a file, or nothing when it does not exist.
std::optional<std::string> FileIfPresent(const std::string& path);

// The code of the "Runtime error NNN at PLACE." CR LF line in the output, or
// -1 when there is no such line.
int ReportedCode(const std::string& output);

// Every setting of the terminal is back as it was before the program ran.
testing::AssertionResult SameTerminalSettings(const termios& now, const termios& before);

// `now` holds no broken slot: each slot is byte for byte either its content
// in `before` or in `after`, and the length is a whole number of slots. A
// file of fixed length must keep it; a growing one lies between the two.
// A missing file stands for "no bytes" and is fine only where `before` was
// missing too.
testing::AssertionResult SlotsOldOrNew(const std::optional<std::string>& before, const std::string& after,
                                       const std::optional<std::string>& now, size_t slotSize, bool fixedLength);

// CPU time (user + system) of the children reaped so far, in microseconds.
long ChildCpuMicros();
