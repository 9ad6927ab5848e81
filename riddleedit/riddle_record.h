// One slot of the riddle file: one riddle.
#pragma once
#include "counted_string.h"

constexpr int kRiddleLines = 10;

struct RiddleRecord {
    CountedString<80> lines[kRiddleLines];  // the riddle's text, one screen line each
    CountedString<50> clue;
    CountedString<50> answer;
};
static_assert(sizeof(RiddleRecord) == 912, "a riddle file slot is 912 bytes");

constexpr uint16_t kRiddleSlotSize = sizeof(RiddleRecord);
