#include "manual_hint.h"

#include <cstdio>

// The zip holds each manual as a text file in the folder of the programs.
void ManualHintLine(const char* programName, char* line, int capacity) {
    std::snprintf(line, size_t(capacity), "The manual: %s.txt, in the folder of %s.exe\n", programName, programName);
}
