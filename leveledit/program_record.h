// One slot of a level file: one program (opponent) of the level.
#pragma once
#include "counted_string.h"
#include "little_endian.h"

struct ProgramRecord {
    CountedString<255> name;       // what the program is called
    CountedString<255> deathLine;  // what it says when it is killed
    CountedString<255> killLine;   // what it says when it kills
    LittleEndian32 totalSize;      // how big it is
    LittleEndian32 reward;         // what the player gets for killing it
};
static_assert(sizeof(ProgramRecord) == 776, "a level file slot is 776 bytes");

constexpr uint16_t kProgramSlotSize = sizeof(ProgramRecord);
