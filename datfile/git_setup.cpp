#include "git_setup.h"

#include <cstdio>
#include <string>
#include <vector>

#include "data_io.h"
#include "datfile_platform.h"
#include "failure_codes.h"
#include "failure_text.h"
#include "glyph_text.h"
#include "replace_file.h"

namespace {

struct GitSetting {
    const char* key;
    const char* value;
};

// git merges the merge bases of a criss-cross merge into one before the merge
// itself, with the driver `recursive` names. Ours would keep one side of a
// conflict there without a word, and that side would then win the merge
// unseen; git's binary driver keeps the bases' own common base, so that a
// conflict settled two ways on two branches conflicts again.
const GitSetting kSettings[] = {
    {"diff.datfile.textconv", "datfile show"},
    {"merge.datfile.name", "datfile, record by record"},
    {"merge.datfile.driver", "datfile merge -- %O %A %B %P"},
    {"merge.datfile.recursive", "binary"},
};

const char* const kAttributesLine = "*.DAT diff=datfile merge=datfile";

void Say(const std::string& text) {
    const std::string line = TerminalSafe(text) + "\n";
    WriteText(stdout, line.data(), line.size());
}

int Refused(const std::string& message) {
    std::fflush(stdout);
    const std::string line = "datfile: " + TerminalSafe(message) + "\n";
    WriteText(stderr, line.data(), line.size());
    std::fflush(stderr);
    return 1;
}

// Runs git; false with `error` set when it cannot be started.
bool Git(std::vector<std::string> arguments, std::string& output, int& status, std::string& error) {
    arguments.insert(arguments.begin(), "git");
    const uint16_t code = ProgramRun(arguments, output, status);
    if (code == 0) return true;
    error = code == kNoSuchFile ? "git cannot be started: there is none on the PATH"
                                : "git cannot be started: " + FailureText(code);
    return false;
}

std::string FirstLine(const std::string& output) { return output.substr(0, output.find_first_of("\r\n")); }

// Gives `setting` its value in `scope` unless it has that one value already
// (a key given several values has them replaced by the one).
bool Set(const std::string& scope, const GitSetting& setting, bool& changed, std::string& error) {
    std::string output;
    int status = 0;
    if (!Git({"config", scope, "--get-all", setting.key}, output, status, error)) return false;
    if (status == 0 && output == std::string(setting.value) + "\n") return true;
    if (status == 0 || status == 1) {  // 1: not set
        if (!Git({"config", scope, "--replace-all", setting.key, setting.value}, output, status, error)) return false;
    }
    if (status != 0) {
        error = std::string("git config ") + scope + " " + setting.key + " failed (status " + std::to_string(status) +
                ")";
        return false;
    }
    Say(std::string("set ") + setting.key + " to \"" + setting.value + "\"");
    changed = true;
    return true;
}

// The work tree's .gitattributes (from here: "../.gitattributes" in a
// directory of the top), or the user's global attributes file:
// core.attributesFile, else git's default place for it.
bool AttributesPath(bool global, std::string& path, std::string& error) {
    std::string output;
    int status = 0;
    if (global) {
        const std::string xdg = EnvironmentValue("XDG_CONFIG_HOME");
        const std::string fallback = xdg.empty() ? "~/.config/git/attributes" : xdg + "/git/attributes";
        if (!Git({"config", "--type=path", "--default", fallback, "--get", "core.attributesFile"}, output, status, error))
            return false;
    } else if (!Git({"rev-parse", "--show-cdup"}, output, status, error)) {  // the way up to the top, "" at it
        return false;
    }
    path = NativePath(FirstLine(output));
    if (!global) path += ".gitattributes";
    if (status == 0 && !path.empty()) return true;
    error = global ? "git tells no place for the global attributes file"
                   : "not in a git work tree (git-setup --global sets git up for every repository of the user)";
    return false;
}

// Makes the directory and those above it that are missing.
bool DirectoryMade(const std::string& directory, std::string& error) {
    uint16_t code = 0;
    if (directory.empty() || KindOfPath(directory.c_str(), code) != kPathMissing) return true;
    const size_t separator = directory.find_last_of(PathSeparator());
    if (separator != std::string::npos && separator > 0 && !DirectoryMade(directory.substr(0, separator), error))
        return false;
    code = DirectoryCreate(directory.c_str());
    if (code == 0) return true;
    error = directory + ": cannot be made: " + FailureText(code);
    return false;
}


bool HasLine(const std::string& text, const std::string& wanted) {
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        size_t last = end;
        while (last > start && (text[last - 1] == '\r' || text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
        if (text.compare(start, last - start, wanted) == 0 && last - start == wanted.size()) return true;
        start = end + 1;
    }
    return false;
}

// Appends the attributes line to the file unless it holds that line already.
bool AttributesAdded(const std::string& path, bool& changed, std::string& error) {
    std::string text;
    uint16_t code = 0;
    const PathKind kind = KindOfPath(path.c_str(), code);
    if (kind == kPathRegular && !ReadWholeInput(path, text, error)) return false;
    if (kind == kPathRegular && HasLine(text, kAttributesLine)) return true;
    const size_t slash = path.find_last_of(PathSeparator());
    if (kind == kPathMissing && slash != std::string::npos && !DirectoryMade(path.substr(0, slash), error)) return false;
    const std::string lineEnd = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    if (!text.empty() && text.back() != '\n') text += lineEnd;
    text += kAttributesLine + lineEnd;
    if (!WriteDataFile(path, text, error)) return false;
    Say("added \"" + std::string(kAttributesLine) + "\" to " + path);
    changed = true;
    return true;
}

}  // namespace

int GitSetupCommand(bool global) {
    std::string path, error;
    if (!AttributesPath(global, path, error)) return Refused(error);
    bool changed = false;
    for (const GitSetting& setting : kSettings)
        if (!Set(global ? "--global" : "--local", setting, changed, error)) return Refused(error);
    if (!AttributesAdded(path, changed, error)) return Refused(error);
    if (!changed) Say(std::string("git is set up for datfile") + (global ? " for this user" : " here") +
                      " already: nothing changed");
    return 0;
}
