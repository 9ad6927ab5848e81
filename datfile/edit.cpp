#include "edit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "data_io.h"
#include "datfile_platform.h"
#include "glyph_text.h"
#include "json_form.h"
#include "replace_file.h"

namespace {

constexpr int kWritten = 0;
constexpr int kNotWritten = 1;

void Report(const std::string& message) {
    std::fflush(stdout);  // as main's messages: see WriteText
    const std::string text = "datfile: " + TerminalSafe(message) + "\n";
    WriteText(stderr, text.data(), text.size());
    std::fflush(stderr);
}

// The one edit under way.
struct Edit {
    std::string path;      // FILE as given
    DataKind kind = kNoKind;
    std::string original;  // FILE's bytes when they were exported
    std::string exported;  // their JSON form, as the scratch file first held it
    std::string scratch;   // the scratch file's name
};

int KeptInScratch(const Edit& edit) {
    Report("nothing written to " + edit.path + "; your text is kept in " + edit.scratch);
    return kNotWritten;
}


// FILE's bytes and their JSON form in a new scratch file, which an ending
// signal removes until it is whole.
bool MakeScratch(Edit& edit, std::string& error) {
    if (!ReadWholeInput(edit.path, edit.original, error)) return false;
    const size_t slash = edit.path.find_last_of(PathSeparator());
    const std::string base = slash == std::string::npos ? edit.path : edit.path.substr(slash + 1);
    FileHandle handle = kClosedFile;
    std::string problem;
    std::FILE* stream = ScratchFileCreate("datfile-" + base, ".json", edit.scratch, handle, problem);
    if (stream == nullptr) {
        error = "a scratch file cannot be made in " + ScratchDirectory() + ": " + problem + "; " + edit.path +
                " left as it is";
        return false;
    }
    RemoveOnEndingSignal(edit.scratch.c_str(), handle);
    size_t at = 0;
    const bool exported = ExportJson(
        edit.kind,
        [&](char* buffer, size_t capacity, size_t& count, std::string&) {
            count = std::min(capacity, edit.original.size() - at);
            std::memcpy(buffer, edit.original.data() + at, count);
            at += count;
            return true;
        },
        stream, error);
    const bool written = exported && std::fflush(stream) == 0 && !std::ferror(stream);
    RemoveOnEndingSignal(nullptr, kClosedFile);
    const bool closed = std::fclose(stream) == 0;
    if (written && closed && ReadWholeInput(edit.scratch, edit.exported, error)) return true;
    FileRemove(edit.scratch.c_str());
    if (exported) error = edit.scratch + ": cannot be written; " + edit.path + " left as it is";
    return false;
}

// What the editor's end tells; "" for status 0.
std::string EditorFailure(const std::string& editor, const EditorEnd& end) {
    if (!end.started) return "the editor " + editor + " cannot be started: " + end.error;
    if (end.signal != 0)
        return "the editor " + editor + " was ended by signal " + std::to_string(end.signal) + " (" +
               end.signalName + ")";
    if (end.status == 0) return "";
    std::string text = "the editor " + editor + " ended with status " + std::to_string(end.status);
    if (end.status == 127) text += " (not found)";
    if (end.status == 126) text += " (cannot be run)";
    return text;
}

// Asks on the terminal whether to edit again: true for yes; false for no, the
// end of the input, or no terminal to ask on.
bool EditAgain() {
    if (!StandardInputIsTerminal()) return false;
    for (;;) {
        const char question[] = "Edit again? (y/n) ";
        WriteText(stderr, question, sizeof question - 1);
        std::fflush(stderr);
        std::string answer;
        if (!ReadTerminalLine(answer)) return false;
        if (answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes") return true;
        if (answer == "n" || answer == "N" || answer == "no" || answer == "No") return false;
    }
}

// Puts `bytes` in place of FILE as import does, while FILE, held and locked
// by then, still holds the bytes that were exported.
bool WriteBack(const Edit& edit, const std::string& bytes, std::string& error) {
    return ReplaceFile(
        edit.path,
        [&](NewFile& file, std::string& problem) {
            std::string now;
            if (!ReadWholeInput(edit.path, now, problem) || now != edit.original) {
                problem = edit.path + ": changed by another program while it was edited; left as it is";
                return false;
            }
            return WriteNewFile(file, 0, bytes.data(), bytes.size(), problem);
        },
        error);
}

// Runs the editor until the text checks, is unchanged, or the user gives up.
int EditUntilDone(const Edit& edit) {
    const std::string editor = UsersEditor();
    for (;;) {
        const std::string failure = EditorFailure(editor, RunEditor(editor, edit.scratch));
        if (!failure.empty()) {
            Report(failure);
            return KeptInScratch(edit);
        }
        std::string text, error;
        if (!ReadWholeInput(edit.scratch, text, error)) {
            Report(error + "; nothing written to " + edit.path);
            return kNotWritten;
        }
        DataKind kind = edit.kind;
        std::string bytes;
        // The text as exported, or one that gives the same bytes (only its
        // layout changed), writes nothing.
        const bool checks = ImportJsonText(text, kind, bytes, error);
        if (text == edit.exported || (checks && bytes == edit.original)) {
            FileRemove(edit.scratch.c_str());
            Report(edit.path + ": no change made; nothing written");
            return kWritten;
        }
        if (checks) {
            if (!WriteBack(edit, bytes, error)) {
                Report(error);
                // Replaced but not flushed, as told: the text is in FILE already.
                std::string now, unread;
                if (ReadWholeInput(edit.path, now, unread) && now == bytes) return kNotWritten;
                return KeptInScratch(edit);
            }
            FileRemove(edit.scratch.c_str());
            return kWritten;
        }
        Report(edit.scratch + ": " + error);
        if (!EditAgain()) return KeptInScratch(edit);
    }
}

}  // namespace

int EditCommand(const std::vector<std::string>& operands, DataKind kind, int (*usageError)(const std::string&)) {
    if (operands.size() != 1) return usageError("edit takes one FILE");
    Edit edit;
    edit.path = operands[0];
    if (edit.path == "-") return usageError("edit takes a FILE, not standard input");
    edit.kind = kind != kNoKind ? kind : KindFromName(edit.path);
    if (edit.kind == kNoKind) return usageError(edit.path + ": the name tells no kind; give --kind level or --kind riddles");
    std::string error = RefusalOfTarget(edit.path);
    if (error.empty() && FileHeldElsewhere(edit.path.c_str()))
        error = edit.path + ": open in an editor or another datfile; close it and edit again";
    if (!error.empty() || !MakeScratch(edit, error)) {
        Report(error);
        return kNotWritten;
    }
    return EditUntilDone(edit);
}
