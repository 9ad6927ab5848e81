#include "manual_hint.h"

#include <cstdio>

// Installed with the program: man finds the page by the program's name.
void ManualHintLine(const char* programName, char* line, int capacity) {
    std::snprintf(line, size_t(capacity), "The manual: man %s\n", programName);
}
