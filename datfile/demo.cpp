/*
 * Turns two JSON literals into binary data files, using the importer's in-memory entry point.
 * MakeDemoFiles first makes sure the directory is there, then calls WriteDemoFile once for each
 * file, which checks for an existing file, converts the text and writes the bytes. Refusals go to
 * standard error and successes to standard output, and both end up in the exit status.
 */
#include "demo.h"

#include <cstdio>

#include "datfile_platform.h"
#include "failure_text.h"
#include "glyph_text.h"
#include "json_form.h"
#include "replace_file.h"

namespace {

// The demo files in their JSON form: slot 0 and the bytes behind every text
// are zero.
const char* const kDemoRiddles = R"({
  "kind": "riddles",
  "records": [
    {"lines": ["I have keys but open no locks,", "I have space but hold no room."],
     "clue": "You are typing on one", "answer": "KEYBOARD"},
    {"lines": ["The more you take of me,", "the more you leave behind."],
     "clue": "Think of a walk on a beach", "answer": "FOOTSTEPS"},
    {"lines": ["I speak without a mouth", "and hear without ears.", "I have no body, but come alive with wind."],
     "clue": "Shout into a canyon", "answer": "AN ECHO"},
    {"lines": ["What has to be broken", "before you can use it?"], "clue": "Breakfast", "answer": "AN EGG"}
  ]
})";

const char* const kDemoLevel = R"({
  "kind": "level",
  "records": [
    {"name": "Sentinel", "deathLine": "My watch is over.", "killLine": "Access denied, permanently.",
     "totalSize": 120, "reward": 50},
    {"name": "Crawler", "deathLine": "I only wanted to index you...", "killLine": "You have been crawled.",
     "totalSize": 64, "reward": 20},
    {"name": "Daemon", "deathLine": "I will respawn!", "killLine": "Forked and terminated.",
     "totalSize": 512, "reward": 200}
  ]
})";

// Text on standard output or error, written as all of datfile's is.
void Put(std::FILE* stream, const std::string& text) { WriteText(stream, text.data(), text.size()); }

bool WriteDemoFile(const std::string& directory, const char* name, const char* json, bool force) {
    const std::string path = directory + PathSeparator() + name;
    std::string error;
    uint16_t code = 0;
    // Every kind of path other than a missing one counts as existing, so a directory or a dangling
    // link of this name also stops the write unless `force` is set.
    if (!force && KindOfPath(path.c_str(), code) != kPathMissing) {
        std::fflush(stdout);  // as main's messages: see WriteText
        Put(stderr, "datfile: " + TerminalSafe(path) + ": exists; kept (--force replaces it)\n");
        std::fflush(stderr);
        return false;
    }
    // ImportJsonText takes the kind by reference: when the name settles it, a different "kind" in
    // the JSON is refused.
    DataKind kind = KindFromName(name);
    std::string bytes;
    // The bytes are complete in memory before the write starts, so a text that fails to import
    // leaves the file on disk as it was. Both steps report through the same `error`.
    if (!ImportJsonText(json, kind, bytes, error) || !WriteDataFile(path, bytes, error)) {
        std::fflush(stdout);
        Put(stderr, "datfile: " + TerminalSafe(error) + "\n");
        std::fflush(stderr);
        return false;
    }
    Put(stdout, "wrote " + TerminalSafe(path) + "\n");
    return true;
}

// A refusal about the directory, on standard error.
int DirectoryRefused(const std::string& directory, const std::string& cause) {
    std::fflush(stdout);
    Put(stderr, "datfile: " + TerminalSafe(directory) + ": " + cause + "\n");
    std::fflush(stderr);
    return 1;
}

}  // namespace

int MakeDemoFiles(const std::string& directory, bool force) {
    uint16_t code = 0;
    switch (KindOfPath(directory.c_str(), code)) {
        case kPathDirectory: break;
        case kPathMissing:
            code = DirectoryCreate(directory.c_str());
            // Here `code` holds the result of the creation, no longer that of the path check; 0
            // means the directory now exists.
            if (code != 0) return DirectoryRefused(directory, "cannot be made: " + FailureText(code));
            break;
        case kPathDanglingLink: return DirectoryRefused(directory, "a symbolic link to a missing directory");
        case kPathLinkLoop: return DirectoryRefused(directory, "a loop of symbolic links");
        case kPathUnreadable: return DirectoryRefused(directory, FailureText(code));
        default: return DirectoryRefused(directory, "not a directory");
    }
    bool written = WriteDemoFile(directory, "RIDDLES.DAT", kDemoRiddles, force);
    // The call stands before `&& written` so that the second file is still tried when the first
    // was refused. In the other order, short-circuiting would skip it.
    written = WriteDemoFile(directory, "LEVEL1.DAT", kDemoLevel, force) && written;
    return written ? 0 : 1;
}
