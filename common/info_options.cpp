#include "info_options.h"

#include <cstdlib>
#include <cstring>

#include "manual_hint.h"
#include "project_version.h"
#include "terminal.h"

namespace {

// Ends the program with status 1 when standard output does not take the text.
void WriteOut(const char* text) {
    if (TerminalWriteAll(text, int(std::strlen(text))) != 0) std::exit(1);
}

}  // namespace

void AnswerInfoOption(int argc, const char* const* argv, const char* programName, const char* helpText) {
    if (argc != 2) return;
    if (std::strcmp(argv[1], "--help") == 0) {
        char manual[160];
        ManualHintLine(programName, manual, int(sizeof manual));
        WriteOut(helpText);
        WriteOut(manual);
    } else if (std::strcmp(argv[1], "--version") == 0) {
        WriteOut(programName);
        WriteOut(" ");
        WriteOut(kProjectVersion);
        WriteOut("\n");
    } else {
        return;
    }
    std::exit(0);
}
