// datfile: the editors' data files as text. Shows them, exports them as
// JSON, builds them from JSON, and writes demo files.
#include <cstdio>
#include <string>
#include <vector>

#include "data_io.h"
#include "data_kind.h"
#include "demo.h"
#include "file_ops.h"
#include "glyph_text.h"
#include "json_form.h"
#include "merge.h"
#include "show.h"
#include "utf16_text.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

const char* const kUsage =
    "usage: datfile show [--kind KIND] FILE...\n"
    "       datfile export [--kind KIND] FILE\n"
    "       datfile import [--kind KIND] JSON FILE\n"
    "       datfile merge [--kind KIND] BASE OURS THEIRS [NAME]\n"
    "       datfile demo [--force] [DIRECTORY]\n"
    "       datfile --help | --version\n";

const char* const kHelp =
    "\n"
    "Reads and writes the data files of leveledit and riddleedit.\n"
    "\n"
    "  show FILE...        every record as text: the file's kind and record count,\n"
    "                      then each record by number with its fields by name\n"
    "  export FILE         the whole file as JSON on standard output, lossless\n"
    "  import JSON FILE    builds FILE from JSON (\"-\" reads standard input); the\n"
    "                      new file is written beside FILE and renamed over it\n"
    "  merge BASE OURS THEIRS [NAME]\n"
    "                      git's merge driver: merges the changes that OURS and\n"
    "                      THEIRS made to BASE into OURS, record by record (NAME,\n"
    "                      git's %P, tells the kind). Slot 0 and the bytes after\n"
    "                      the last whole slot are records of their own. A\n"
    "                      record one side changed (or added) comes from that\n"
    "                      side; one both changed alike is kept; one both changed\n"
    "                      differently is a conflict: standard error lists it\n"
    "                      field by field, OURS keeps our side's bytes, status 1.\n"
    "                      A level file gets the slots of its longer side; a\n"
    "                      riddle file's number of slots is merged like a record.\n"
    "  demo [DIRECTORY]    writes a demo RIDDLES.DAT and LEVEL1.DAT (default: the\n"
    "                      current directory); --force replaces files that exist\n"
    "\n"
    "The kind comes from the file's name (LEVEL1.DAT to LEVEL12.DAT, RIDDLES.DAT,\n"
    "in any case) or from --kind level or --kind riddles.\n"
    "Exit status: 0 done, 1 a file could not be read or written, the JSON does\n"
    "not fit or a merge has conflicts, 2 a usage error.\n";

struct CommandLine {
    std::string command;
    std::vector<std::string> operands;
    DataKind kind = kNoKind;
    bool kindGiven = false;
    bool force = false;
    bool help = false;
    bool version = false;
};

// Messages go out at once, after what standard output holds so far: on a
// console both streams are buffered (StandardStreamsAsBytes).
int UsageError(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "datfile: %s\n%s", TerminalSafe(message).c_str(), kUsage);
    std::fflush(stderr);
    return kUsageError;
}

void Report(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "datfile: %s\n", TerminalSafe(message).c_str());
    std::fflush(stderr);
}

// False with `problem` set when the arguments are no command line at all.
bool ParseCommandLine(int argc, char** argv, CommandLine& line, std::string& problem) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        std::string kindWord;
        bool isKind = false;
        if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
            if (line.command.empty()) line.command = argument;
            else line.operands.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            line.help = true;
        } else if (argument == "--version") {
            line.version = true;
        } else if (argument == "--force") {
            line.force = true;
        } else if (argument == "--kind") {
            if (i + 1 >= argc) {
                problem = "--kind needs a kind: level or riddles";
                return false;
            }
            kindWord = argv[++i];
            isKind = true;
        } else if (argument.rfind("--kind=", 0) == 0) {
            kindWord = argument.substr(7);
            isKind = true;
        } else {
            problem = "unknown option " + argument;
            return false;
        }
        if (isKind) {
            line.kind = KindFromWord(kindWord);
            line.kindGiven = true;
            if (line.kind == kNoKind) {
                problem = "unknown kind \"" + kindWord + "\": level or riddles";
                return false;
            }
        }
    }
    return true;
}

bool WriteOut(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

bool StandardOutputWritten() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    Report("standard output: cannot be written");
    return false;
}

int Show(const CommandLine& line) {
    std::vector<DataKind> kinds;
    for (const std::string& path : line.operands) {
        kinds.push_back(line.kindGiven ? line.kind : KindFromName(path));
        if (kinds.back() == kNoKind)
            return UsageError(path + ": the name tells no kind; give --kind level or --kind riddles");
    }
    int status = kDone;
    const bool named = line.operands.size() > 1;
    for (size_t i = 0; i < line.operands.size(); ++i) {
        const std::string& path = line.operands[i];
        std::string bytes, error;
        if (!ReadWholeFile(path, bytes, error)) {
            Report(error);
            status = kFailed;
            continue;
        }
        std::string text = ShowText(kinds[i], bytes);
        if (named) text = (i > 0 ? "\n==> " : "==> ") + TerminalSafe(path) + " <==\n" + text;
        WriteOut(text);
    }
    return StandardOutputWritten() ? status : kFailed;
}

int Export(const CommandLine& line) {
    if (line.operands.size() != 1) return UsageError("export takes one FILE");
    const std::string& path = line.operands[0];
    const DataKind kind = line.kindGiven ? line.kind : KindFromName(path);
    if (kind == kNoKind) return UsageError(path + ": the name tells no kind; give --kind level or --kind riddles");
    std::string bytes, error;
    if (!ReadWholeFile(path, bytes, error)) {
        Report(error);
        return kFailed;
    }
    ExportJson(kind, bytes, stdout);
    return StandardOutputWritten() ? kDone : kFailed;
}

bool ReadStandardInput(std::string& text) {
    char buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, count);
    return !std::ferror(stdin);
}

int Import(const CommandLine& line) {
    if (line.operands.size() != 2) return UsageError("import takes JSON and FILE");
    const std::string& source = line.operands[0];
    const std::string& path = line.operands[1];
    std::string json, error;
    if (source == "-") {
        if (!ReadStandardInput(json)) {
            Report("standard input: cannot be read; " + path + " left as it is");
            return kFailed;
        }
    } else if (!ReadWholeFile(source, json, error)) {
        Report(error + "; " + path + " left as it is");
        return kFailed;
    }
    json = Utf8FromMarkedUtf16(json);  // from Windows PowerShell's ">"
    DataKind kind = line.kindGiven ? line.kind : KindFromName(path);
    std::string bytes;
    if (!ImportJson(json, kind, bytes, error)) {
        Report((source == "-" ? std::string("standard input") : source) + ": " + error + "; " + path +
               " left as it is");
        return kFailed;
    }
    if (!WriteDataFile(path, bytes, error)) {
        Report(error);
        return kFailed;
    }
    return kDone;
}

int Demo(const CommandLine& line) {
    if (line.kindGiven) return UsageError("demo takes no --kind");
    if (line.operands.size() > 1) return UsageError("demo takes at most one DIRECTORY");
    return MakeDemoFiles(line.operands.empty() ? "." : line.operands[0], line.force);
}

}  // namespace

int main(int argc, char** argv) {
    StandardStreamsAsBytes();
    ArgumentsAsUtf8(argc, argv);
    CommandLine line;
    std::string problem;
    if (!ParseCommandLine(argc, argv, line, problem)) return UsageError(problem);
    if (line.help) {
        std::printf("%s%s", kUsage, kHelp);
        return StandardOutputWritten() ? kDone : kFailed;
    }
    if (line.version) {
        std::printf("datfile %s\n", DATFILE_VERSION);
        return StandardOutputWritten() ? kDone : kFailed;
    }
    if (line.command.empty()) return UsageError("no command given");
    if (line.force && line.command != "demo") return UsageError("--force belongs to demo");
    if (line.command == "show") {
        if (line.operands.empty()) return UsageError("show takes one FILE or more");
        return Show(line);
    }
    if (line.command == "export") return Export(line);
    if (line.command == "import") return Import(line);
    if (line.command == "merge") return MergeCommand(line.operands, line.kindGiven ? line.kind : kNoKind, UsageError);
    if (line.command == "demo") return Demo(line);
    return UsageError("unknown command " + line.command);
}
