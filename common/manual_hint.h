// Where a program's manual is on this platform, for the end of --help.
#pragma once

// Fills `line` (capacity bytes, cut short if need be) with the line that
// tells where the manual of programName is, line end included: its manual
// page where there is `man`, the text file beside the program on Windows.
void ManualHintLine(const char* programName, char* line, int capacity);
