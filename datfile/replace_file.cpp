#include "replace_file.h"

#include "data_io.h"
#include "recfile.h"

namespace {

std::string DirectoryOf(const std::string& path) {
    const size_t separator = path.find_last_of(PathSeparator());
    if (separator == std::string::npos) return ".";
    return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

// Opens and locks the file at `path`, creating it empty when there is none.
// Retries when the name was replaced between the open and the lock.
bool OpenTarget(const std::string& path, FileHandle& handle, bool& created, std::string& error) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        created = false;
        uint16_t code = FileOpenExisting(path.c_str(), handle);
        if (code == kNoSuchFile) {
            code = FileCreate(path.c_str(), handle);
            created = code == 0;
        }
        if (code == kAccessDenied) {
            error = path + ": open in an editor or another datfile, or may not be written; left as it is";
            return false;
        }
        if (code != 0) {
            error = path + ": " + FailureText(code) + "; left as it is";
            return false;
        }
        bool same = false;
        code = FileNamesHandle(path.c_str(), handle, same);
        if (code == 0 && same) return true;
        if (created) FileRemove(path.c_str());
        FileClose(handle);
        handle = kClosedFile;
        if (code != 0) {
            error = path + ": " + FailureText(code) + "; left as it is";
            return false;
        }
    }
    error = path + ": replaced again and again by another program; left as it is";
    return false;
}

}  // namespace

bool WriteNewFile(NewFile& file, uint64_t offset, const void* bytes, size_t count, std::string& error) {
    int64_t moved = 0;
    uint16_t code = FileWriteAt(file.handle, bytes, int64_t(count), int64_t(offset), moved);
    if (code == 0 && moved != int64_t(count)) code = kShortWrite;
    if (code == 0) return true;
    file.writeFailed = true;
    error = file.target + ": " + FailureText(code) + "; left as it is";
    return false;
}

bool ReplaceFile(const std::string& path, const NewFileWriter& write, std::string& error) {
    const std::string target = LinkFollowed(path);
    FileHandle held = kClosedFile;
    bool created = false;
    NewFile file;
    file.target = target;

    HoldEndingSignals(true);
    if (!OpenTarget(target, held, created, error)) {
        HoldEndingSignals(false);
        return false;
    }
    // Every way out from here: the new file and a target made here go.
    auto giveUp = [&]() {
        HoldEndingSignals(true);
        if (file.handle != kClosedFile) FileClose(file.handle);
        if (!file.name.empty()) FileRemove(file.name.c_str());
        // Removed while still held where the platform allows it, else after.
        const bool removed = !created || FileRemove(target.c_str()) == 0;
        RemoveOnEndingSignal(nullptr, nullptr);
        if (held != kClosedFile) FileClose(held);
        if (!removed) FileRemove(target.c_str());
        HoldEndingSignals(false);
        return false;
    };
    int64_t links = 1;
    uint16_t code = FileLinkCount(held, links);
    if (code == 0 && links > 1) {
        error = target + ": has " + std::to_string(links) +
                " names (hard links), which would keep the old bytes; left as it is";
        return giveUp();
    }
    std::string name = target + ".datfile";  // LEVEL1.DAT.datfile-k3Xq9Z: whose it is, should a crash leave it
    if (code == 0) code = FileCreateUnique(name, file.handle);
    if (code != 0) {
        error = DirectoryOf(target) + ": a new file cannot be made there: " + FailureText(code) + "; " + target +
                " left as it is";
        return giveUp();
    }
    file.name = name;
    RemoveOnEndingSignal(file.name.c_str(), created ? target.c_str() : nullptr);
    HoldEndingSignals(false);

    code = FileKeepModeAndOwner(held, file.handle);
    if (code != 0) {
        error = file.name + ": cannot take the mode of " + target + ": " + FailureText(code) + "; " + target +
                " left as it is";
        return giveUp();
    }
    if (!write(file, error)) return giveUp();
    code = FileFlush(file.handle);
    const uint16_t closed = FileClose(file.handle);
    file.handle = kClosedFile;
    if (code == 0) code = closed;
    if (code != 0) {
        error = target + ": " + FailureText(code) + "; left as it is";
        return giveUp();
    }

    HoldEndingSignals(true);
    code = FileReplaceHeld(file.name.c_str(), target.c_str(), held);
    if (code != 0) {
        error = target + ": cannot be replaced: " + FailureText(code) + "; left as it is";
        return giveUp();
    }
    file.name.clear();
    created = false;
    RemoveOnEndingSignal(nullptr, nullptr);
    HoldEndingSignals(false);

    code = DirectoryFlush(DirectoryOf(target).c_str());
    if (code != 0) {
        error = target + ": replaced, but its directory could not be flushed (" + FailureText(code) +
                "): a crash of the machine may bring the old file back";
        return false;
    }
    return true;
}
