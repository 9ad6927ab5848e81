// datfile: the editors' data files as text. Shows them, exports them as
// JSON, builds them from JSON, and writes demo files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "data_io.h"
#include "data_kind.h"
#include "datfile_platform.h"
#include "failure_text.h"
#include "demo.h"
#include "edit.h"
#include "git_setup.h"
#include "glyph_text.h"
#include "json_form.h"
#include "manual_hint.h"
#include "merge.h"
#include "project_version.h"
#include "replace_file.h"
#include "show.h"

namespace {

// Turns a command line into one of five commands and runs it, ending with status 0, 1 or 2. main
// prepares the process and calls Run, which parses the arguments into a CommandLine, answers help
// and version, refuses options that do not belong to the command, and hands over to the command's
// function. Show and export share the destination held in `output`, `outputName` and
// `outputError`: OpenOutput sets it before the first byte is written, and StandardOutputWritten
// must come last, since it flushes, closes and tells a failed write. Import leaves the writing to
// ReplaceFile, and merge is handed on whole to MergeCommand.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

const char* const kUsage =
    "usage: datfile show [--kind KIND] [-o OUTPUT] FILE...\n"
    "       datfile export [--kind KIND] [-o OUTPUT] FILE\n"
    "       datfile import [--kind KIND] JSON FILE\n"
    "       datfile merge [--kind KIND] BASE OURS THEIRS [NAME]\n"
    "       datfile edit [--kind KIND] FILE\n"
    "       datfile demo [--force] [DIRECTORY]\n"
    "       datfile git-setup [--global]\n"
    "       datfile -h | --help | --version\n"
    "A FILE to show or export, or the JSON, may be - for standard input; show and\n"
    "export then need --kind.\n";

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
    "                      A record a side deleted (its file ends before it) is\n"
    "                      deleted if the other side left it as it was, a\n"
    "                      conflict if it changed it; a deletion that would leave\n"
    "                      a hole is a conflict, and OURS keeps our slots from\n"
    "                      there. Refused while NAME is open in an editor.\n"
    "  edit FILE           FILE's JSON in your editor ($VISUAL, else $EDITOR, else\n"
    "                      vi; notepad on Windows); checked when the editor ends\n"
    "                      and written as import writes, unless FILE changed\n"
    "                      meanwhile\n"
    "  demo [DIRECTORY]    writes a demo RIDDLES.DAT and LEVEL1.DAT (default: the\n"
    "                      current directory); --force replaces files that exist\n"
    "  git-setup           sets git up to show and merge the data files with\n"
    "                      datfile, in the repository here (its config and\n"
    "                      .gitattributes), or with --global for every\n"
    "                      repository of the user; run again, it changes nothing\n"
    "  -o, --output OUTPUT show and export write into the file OUTPUT (made or\n"
    "                      emptied) instead of standard output, the same bytes\n"
    "\n"
    "The kind comes from the file's name (LEVEL1.DAT to LEVEL12.DAT, RIDDLES.DAT,\n"
    "in any case) or from --kind level or --kind riddles.\n"
    "Exit status: 0 done, 1 a file could not be read or written, the JSON does\n"
    "not fit or a merge has conflicts, 2 a usage error. -- ends the options.\n"
    "-h is --help.\n";

struct CommandLine {
    std::string command;
    std::vector<std::string> operands;
    DataKind kind = kNoKind;
    bool kindGiven = false;
    bool force = false;
    bool global = false;  // git-setup --global
    std::string output;  // -o: the file show or export writes; empty for standard output
    // Kept apart from `output` because -o with an empty name is a usage error, while no -o at all
    // means standard output.
    bool outputGiven = false;
    bool help = false;
    bool version = false;
};

// Messages go out at once, after what standard output holds so far (see
// WriteText).
int UsageError(const std::string& message) {
    std::fflush(stdout);
    const std::string text = "datfile: " + TerminalSafe(message) + "\nTry 'datfile --help' for more information.\n";
    WriteText(stderr, text.data(), text.size());
    std::fflush(stderr);
    // Handing back the status lets a caller tell the message and leave in one return statement;
    // MergeCommand gets this function as a pointer for the same use.
    return kUsageError;
}

// Returns no status, unlike UsageError: the caller picks it, and Show goes on to its next file
// after a message.
void Report(const std::string& message) {
    std::fflush(stdout);
    const std::string text = "datfile: " + TerminalSafe(message) + "\n";
    WriteText(stderr, text.data(), text.size());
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
        } else if (argument == "--help" || argument == "-h") {
            line.help = true;
        } else if (argument == "--version") {
            line.version = true;
        } else if (argument == "--force") {
            line.force = true;
        } else if (argument == "--global") {
            line.global = true;
        } else if (argument == "-o" || argument == "--output") {
            if (i + 1 >= argc) {
                problem = "option '" + argument + "' needs a file name";
                return false;
            }
            line.output = argv[++i];
            line.outputGiven = true;
        } else if (argument.rfind("--output=", 0) == 0 || argument.rfind("-o", 0) == 0) {
            line.output = argument.substr(argument[1] == '-' ? 9 : 2);  // --output=FILE, -oFILE
            line.outputGiven = true;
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
            problem = "unrecognized option '" + argument + "'";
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

std::FILE* output = stdout;  // where show and export write: standard output or the -o file
std::string outputName;      // the -o file's name, for messages; empty for standard output
// The first failure stays, as later ones often only follow from it; while it is set, WriteOut
// writes nothing and Show's loops stop.
int outputError = 0;         // errno of the first write to the output that failed

// Callers here ignore the result, because the failure is remembered in `outputError` and told
// once, by StandardOutputWritten.
bool WriteOut(const std::string& text) {
    if (outputError != 0) return false;
    // Cleared so that a value left by an earlier call is not taken for this failure's cause; EIO
    // stands in when the write sets none.
    errno = 0;
    if (WriteText(output, text.data(), text.size())) return true;
    outputError = errno != 0 ? errno : EIO;
    return false;
}

// Whether `name` names the file open as `handle` (standard input when
// `standard`). A standard input with no identity (a console, a pipe on
// Windows) is no file that a name could name.
uint16_t NamesFileRead(const std::string& name, FileHandle handle, bool standard, bool& same) {
    const uint16_t code = NameIsFileOpen(name.c_str(), handle, same);
    return standard ? 0 : code;
}

// Opens the -o file, when one was given, in place of standard output; false
// with the message told when it cannot be made.
bool OpenOutput(const CommandLine& line) {
    if (!line.outputGiven) return true;
    // Opening the -o file empties it: never the file about to be read, by any
    // of its names, standard input's among them.
    for (const std::string& path : line.operands) {
        const bool standard = path == "-";
        if (standard && standardInputClosed) continue;
        FileHandle input = standard ? StandardInputHandle() : kClosedFile;
        if (!standard && FileOpenForReading(path.c_str(), input) != 0) continue;
        bool same = false;
        const uint16_t code = NamesFileRead(line.output, input, standard, same);
        if (!standard) FileClose(input);
        if (code == 0 && !same) continue;
        Report(line.output + ": " + (same ? "is the file read, " + (standard ? "standard input" : path) : FailureText(code)) +
               "; nothing written");
        return false;
    }
    std::string error;
    output = OpenOutputFile(line.output, error);
    if (output != nullptr) {
        outputName = line.output;
        return true;
    }
    output = stdout;
    Report(line.output + ": cannot be written: " + error);
    return false;
}

// A pipe closed by its reader ends the output quietly (on POSIX the signal
// does that before any error comes back); any other failure is told. The -o
// file is closed, and a failed close is a failed write.
bool StandardOutputWritten() {
    errno = 0;
    // Text still in the buffer may fail only now, so a run whose writes all seemed to succeed can
    // still end in an error here.
    if (std::fflush(output) != 0 && outputError == 0) outputError = errno != 0 ? errno : EIO;
    // Catches a failed write that did not go through WriteOut and so left no errno behind in
    // `outputError`.
    if (outputError == 0 && std::ferror(output)) outputError = EIO;
    if (output != stdout) {
        errno = 0;
        if (std::fclose(output) != 0 && outputError == 0) outputError = errno != 0 ? errno : EIO;
        // The stream is closed; pointing back at standard output keeps later code from using it.
        output = stdout;
    }
    if (outputError == 0) return true;
    // Only a closed pipe on standard output is passed over in silence, and the result is still
    // false, so the exit status is 1. With an -o file, EPIPE is told like any other error.
    if (outputError != EPIPE || !outputName.empty())
        Report((outputName.empty() ? "" : outputName + ": ") + "write error: " + std::strerror(outputError));
    return false;
}

// A given --kind wins over the file's name, and holds for each operand of show. Standard input has
// no name to go by, so without --kind it gives kNoKind.
DataKind KindOfPath(const CommandLine& line, const std::string& path) {
    return line.kindGiven ? line.kind : path == "-" ? kNoKind : KindFromName(path);
}

std::string NoKindProblem(const std::string& path) {
    if (path == "-") return "standard input tells no kind; give --kind level or --kind riddles";
    return path + ": the name tells no kind; give --kind level or --kind riddles";
}

// The length of a regular file as the file system tells it, the file read
// from its start; false for a stream, and for a file that says it is empty
// (as some system files do whatever they hold): those are counted instead.
bool StatedLength(InputFile& input, uint64_t& length) {
    bool regular = false;
    int64_t stated = 0;
    if (FileIsRegular(input.handle, regular) != 0 || !regular || FileLength(input.handle, stated) != 0 || stated <= 0)
        return false;
    length = uint64_t(stated);
    return FileRewind(input.handle) == 0;
}

// Counts the bytes to the end (a pipe is kept aside meanwhile), then goes
// back to the start.
bool CountedLength(InputFile& input, std::vector<uint8_t>& buffer, uint64_t& length, std::string& error) {
    length = 0;
    size_t moved = 0;
    bool read = KeepForRereading(input, error);
    while (read && (read = ReadInput(input, buffer.data(), buffer.size(), moved, error)) && moved > 0) length += moved;
    return read && RereadInput(input, error);
}

// Shows one file: its heading needs its length, so a stream is read twice;
// a file whose length the file system tells is read once.
// `heading` goes first once the file is open.
bool ShowFile(DataKind kind, const std::string& path, const std::string& heading, std::string& error) {
    InputFile input;
    if (!OpenInput(path, input, error)) return false;
    WriteOut(heading);
    const KindLayout& layout = LayoutOf(kind);
    std::vector<uint8_t> slot(layout.slotSize);
    uint64_t length = 0;
    bool read = StatedLength(input, length) || CountedLength(input, slot, length, error);
    if (read) WriteOut(ShowHeading(kind, length));
    const SlotCount count = CountSlots(kind, size_t(length));
    size_t moved = 0;
    for (uint64_t record = 0; read && record < count.wholeSlots && outputError == 0; ++record) {
        read = ReadInput(input, slot.data(), slot.size(), moved, error);
        if (read && moved < slot.size()) {
            error = input.name + ": changed while it was read";
            read = false;
        }
        if (read && record > 0) WriteOut(ShowRecord(kind, record, slot.data()));
    }
    CloseInput(input);
    return read;
}

int Show(const CommandLine& line) {
    // All kinds are settled before OpenOutput, so that a usage error about the last file does not
    // leave the -o file emptied.
    std::vector<DataKind> kinds;
    for (const std::string& path : line.operands) {
        kinds.push_back(KindOfPath(line, path));
        if (kinds.back() == kNoKind) return UsageError(NoKindProblem(path));
    }
    if (!OpenOutput(line)) return kFailed;
    int status = kDone;
    const bool named = line.operands.size() > 1;
    for (size_t i = 0; i < line.operands.size() && outputError == 0; ++i) {
        const std::string& path = line.operands[i];
        // With files a and b the headings are "==> a <==" and, after a blank line, "==> b <=="; a
        // single file gets none.
        const std::string heading = named ? (i > 0 ? "\n==> " : "==> ") + TerminalSafe(path) + " <==\n" : "";
        std::string error;
        if (!ShowFile(kinds[i], path, heading, error)) {
            Report(error);
            // One unreadable file does not stop the others, but the status stays failed to the
            // end.
            status = kFailed;
        }
    }
    return StandardOutputWritten() ? status : kFailed;
}

int Export(const CommandLine& line) {
    if (line.operands.size() != 1) return UsageError("export takes one FILE");
    const std::string& path = line.operands[0];
    const DataKind kind = KindOfPath(line, path);
    if (kind == kNoKind) return UsageError(NoKindProblem(path));
    InputFile input;
    std::string error;
    // The input is opened before the output, so a missing FILE does not empty an existing -o file.
    if (!OpenInput(path, input, error)) {
        Report(error);
        return kFailed;
    }
    if (!OpenOutput(line)) {
        CloseInput(input);
        return kFailed;
    }
    // ExportJson pulls the bytes through the callback and gets `output` itself, so its writes
    // bypass WriteOut; the stream's error flag is therefore looked at afterwards.
    const bool read = ExportJson(
        kind, [&](char* buffer, size_t capacity, size_t& count, std::string& problem) {
            return ReadInput(input, buffer, capacity, count, problem);
        },
        output, error);
    CloseInput(input);
    if (std::ferror(output) && outputError == 0) outputError = errno != 0 ? errno : EIO;
    // A failed write is settled first, and a reading error is then not told as well.
    if (!StandardOutputWritten()) return kFailed;
    if (read) return kDone;
    Report(error);
    return kFailed;
}

int Import(const CommandLine& line) {
    if (line.operands.size() != 2) return UsageError("import takes JSON and FILE");
    const std::string& source = line.operands[0];
    const std::string& path = line.operands[1];
    if (path == "-") return UsageError("import writes a FILE, not standard output");
    DataKind kind = KindOfPath(line, path);
    InputFile input;
    std::string error;
    if (!OpenInput(source, input, error)) {
        Report(error + "; " + path + " left as it is");
        return kFailed;
    }
    // The new file would take the place of the JSON being read. A name that
    // cannot be looked up is told by ReplaceFile, as for any target.
    bool same = false;
    NamesFileRead(path, input.handle, input.standardInput, same);
    if (same) {
        Report(path + ": is the file the JSON is read from, " + input.name + "; left as it is");
        CloseInput(input);
        return kFailed;
    }
    bool readFailed = false;
    const bool replaced = ReplaceFile(
        path,
        [&](NewFile& file, std::string& problem) {
            const TextSource read = [&](char* buffer, size_t capacity, size_t& count, std::string& readError) {
                readFailed = !ReadInput(input, buffer, capacity, count, readError);
                return !readFailed;
            };
            const FileSink sink = [&](uint64_t offset, const uint8_t* bytes, size_t count, std::string& writeError) {
                return WriteNewFile(file, offset, bytes, count, writeError);
            };
            if (ImportJson(read, kind, sink, problem)) return true;
            if (!file.writeFailed)
                problem = (readFailed ? problem : input.name + ": " + problem) + "; " + path + " left as it is";
            return false;
        },
        error);
    CloseInput(input);
    if (replaced) return kDone;
    Report(error);
    return kFailed;
}

int Demo(const CommandLine& line) {
    if (line.kindGiven) return UsageError("demo takes no --kind");
    if (line.operands.size() > 1) return UsageError("demo takes at most one DIRECTORY");
    const int status = MakeDemoFiles(line.operands.empty() ? "." : line.operands[0], line.force);
    // MakeDemoFiles gives the exit status itself; a failed write to standard output overrides it.
    return StandardOutputWritten() ? status : kFailed;
}

int Run(int argc, char** argv) {
    CommandLine line;
    std::string problem;
    if (!ParseCommandLine(argc, argv, line, problem)) return UsageError(problem);
    for (std::string& operand : line.operands) operand = NativePath(operand);
    if (line.outputGiven && !line.output.empty()) line.output = NativePath(line.output);
    if (line.help) {
        char manual[160];
        ManualHintLine("datfile", manual, int(sizeof manual));
        WriteOut(std::string(kUsage) + kHelp + manual);
        return StandardOutputWritten() ? kDone : kFailed;
    }
    if (line.version) {
        WriteOut(std::string("datfile ") + kProjectVersion + "\n" + kCopyrightLines);
        return StandardOutputWritten() ? kDone : kFailed;
    }
    if (line.command.empty()) return UsageError("no command given");
    if (line.force && line.command != "demo") return UsageError("--force belongs to demo");
    if (line.global && line.command != "git-setup") return UsageError("--global belongs to git-setup");
    if (line.outputGiven && line.command != "show" && line.command != "export")
        return UsageError("-o belongs to show and export");
    if (line.outputGiven && line.output.empty()) return UsageError("-o needs a file name");
    if (line.command == "show") {
        if (line.operands.empty()) return UsageError("show takes one FILE or more");
        return Show(line);
    }
    if (line.command == "export") return Export(line);
    if (line.command == "import") return Import(line);
    if (line.command == "merge") return MergeCommand(line.operands, line.kindGiven ? line.kind : kNoKind, UsageError);
    if (line.command == "edit") return EditCommand(line.operands, line.kindGiven ? line.kind : kNoKind, UsageError);
    if (line.command == "demo") return Demo(line);
    if (line.command == "git-setup") {
        if (line.kindGiven || !line.operands.empty()) return UsageError("git-setup takes no --kind and no operand");
        const int status = GitSetupCommand(line.global);
        return StandardOutputWritten() ? status : kFailed;
    }
    return UsageError("unknown command " + line.command);
}

}  // namespace

int main(int argc, char** argv) {
    // The process-wide setup comes before Run, which parses the arguments and opens files on the
    // strength of it.
    standardInputClosed = StandardStreamsFilled();
    StandardStreamsAsBytes();
    ArgumentsAsUtf8(argc, argv);
    IgnoreFileSizeSignal();
    // Out of memory where no command catches it itself: one line, and every
    // file written is in place or removed already (ReplaceFile sees to that).
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        Report("out of memory");
        return kFailed;
    }
}
