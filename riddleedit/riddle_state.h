// The riddle editor's program-wide state.
#pragma once
#include <cstdint>

#include "recfile.h"
#include "riddle_record.h"

extern int16_t riddleNumber;  // the riddle shown, which is also its slot
extern RiddleRecord riddle;   // the riddle in memory
extern RecordFile riddleFile; // RIDDLES.DAT, open from start to end
