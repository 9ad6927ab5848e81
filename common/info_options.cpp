#include "info_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "manual_hint.h"
#include "project_version.h"
#include "terminal.h"

namespace {

constexpr int kUsageStatus = 2;

const char* programShown = "";  // the program's name, for the write error

// Ends the program with status 1, saying so on standard error, when standard
// output does not take the text.
void WriteOut(const char* text) {
    if (TerminalWriteAll(text, int(std::strlen(text))) == 0) return;
    std::fprintf(stderr, "%s: write error on standard output\n", programShown);
    std::exit(1);
}

bool IsHelp(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

bool IsVersion(const char* argument) { return std::strcmp(argument, "--version") == 0; }

// Names `argument` on standard error, its control bytes as "?" so that
// nothing typed can steer the terminal, and ends with the usage status.
[[noreturn]] void UsageError(const char* programName, const char* what, const char* argument) {
    char shown[256];
    size_t length = 0;
    for (; argument[length] != '\0' && length + 1 < sizeof shown; ++length) {
        const unsigned char byte = static_cast<unsigned char>(argument[length]);
        shown[length] = byte < 32 || byte == 127 ? '?' : char(byte);
    }
    shown[length] = '\0';
    std::fprintf(stderr, "%s: %s '%s'\nTry '%s --help' for more information.\n", programName, what, shown, programName);
    std::exit(kUsageStatus);
}

}  // namespace

void AnswerCommandLine(int argc, const char* const* argv, const char* programName, const char* helpText) {
    if (argc < 2) return;
    programShown = programName;
    const char* first = argv[1];
    // "--" ends the options; the editors take no operands after it either.
    if (std::strcmp(first, "--") == 0) {
        if (argc == 2) return;
        UsageError(programName, "extra operand", argv[2]);
    }
    if (argc == 2 && IsHelp(first)) {
        char manual[160];
        ManualHintLine(programName, manual, int(sizeof manual));
        WriteOut(helpText);
        WriteOut(manual);
        std::exit(0);
    }
    if (argc == 2 && IsVersion(first)) {
        WriteOut(programName);
        WriteOut(" ");
        WriteOut(kProjectVersion);
        WriteOut("\n");
        WriteOut(kCopyrightLines);
        std::exit(0);
    }
    // After --help or --version, the next argument is one too many.
    if (IsHelp(first) || IsVersion(first)) UsageError(programName, "extra operand", argv[2]);
    const bool option = first[0] == '-' && first[1] != '\0';
    UsageError(programName, option ? "unrecognized option" : "extra operand", first);
}
