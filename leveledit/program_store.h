// The level file and the one program shown on the screen.
#pragma once
#include <cstdint>

#include "program_record.h"
#include "recfile.h"

// The highest program number the 16-bit counters can hold.
constexpr int16_t kLastProgramNumber = 32767;

extern int16_t level;             // the chosen level, 1 to 12
extern RecordFile levelFile;      // open from OpenLevelFile until the end
extern ProgramRecord shownProgram;
extern int16_t currentProgram;    // number (and slot) of the shown program
extern int16_t programCount;      // the count shown on the screen: the file's, as last looked at
extern bool modified;             // the shown program holds edits not yet written

void OpenLevelFile();
void CountPrograms();
void ReloadProgram();
void SaveProgram();
void NextProgram();
void PreviousProgram();
// After a failure report: the fields of the shown program that the user
// typed and no write has stored, one line each, as the screen labels them.
void WriteUnsavedProgram();
