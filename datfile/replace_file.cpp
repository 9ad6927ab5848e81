#include "replace_file.h"

#include <new>

#include "failure_codes.h"
#include "failure_text.h"

namespace {

// One replacement under way: the target (links followed), the old file held
// open and locked (none for a missing target), and the new file.
struct Replacement {
    std::string target;
    FileHandle held = kClosedFile;
    bool existed = false;
    NewFile file;
};

std::string DirectoryOf(const std::string& path) {
    const size_t separator = path.find_last_of(PathSeparator());
    if (separator == std::string::npos) return ".";
    return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

std::string LeftAsItIs(const std::string& path, const std::string& cause) {
    return path + ": " + cause + "; left as it is";
}

// The refusal for a name that is no regular file or missing one; "" when it
// may be written.
std::string RefusalOfPath(const std::string& path, PathKind kind, uint16_t code) {
    switch (kind) {
        case kPathMissing:
        case kPathRegular: return "";
        case kPathDirectory: return LeftAsItIs(path, "not a regular file but a directory");
        case kPathOther: return LeftAsItIs(path, "not a regular file (a device, a FIFO or a socket)");
        case kPathDanglingLink: return LeftAsItIs(path, "a symbolic link to a missing file, which the editors refuse too");
        case kPathLinkLoop: return LeftAsItIs(path, "a loop of symbolic links");
        case kPathNotDirectory: return LeftAsItIs(path, "not a directory: a name on its path is a file");
        case kPathUnreadable: break;
    }
    return LeftAsItIs(path, FailureText(code));
}

// Opens and locks the existing target, or finds it missing. Retries when the
// name was replaced between the open and the lock.
bool OpenTarget(Replacement& replacement, std::string& error) {
    const std::string& target = replacement.target;
    for (int attempt = 0; attempt < 10; ++attempt) {
        uint16_t code = 0;
        const PathKind kind = KindOfPath(target.c_str(), code);
        error = RefusalOfPath(target, kind, code);
        if (!error.empty()) return false;
        replacement.existed = kind == kPathRegular;
        if (!replacement.existed) return true;
        code = FileOpenExisting(target.c_str(), replacement.held);
        if (code == kNoSuchFile) continue;  // gone meanwhile: look again
        if (code == kAccessDenied) {
            error = LeftAsItIs(target, FileMayBeWritten(target.c_str()) ? "open in an editor or another datfile"
                                                                       : "may not be written");
            return false;
        }
        bool regular = false;
        if (code == 0) code = FileIsRegular(replacement.held, regular);
        if (code == 0 && regular) return true;
        if (replacement.held != kClosedFile) FileClose(replacement.held);
        replacement.held = kClosedFile;
        error = code != 0 ? LeftAsItIs(target, FailureText(code)) : RefusalOfPath(target, kPathOther, 0);
        return false;
    }
    error = LeftAsItIs(target, "replaced again and again by another program");
    return false;
}

// Every way out but success: the new file goes (it is ours alone: nobody
// else knows its name), and the old file is let go.
bool GiveUp(Replacement& replacement) {
    NewFile& file = replacement.file;
    HoldEndingSignals(true);
    if (!file.name.empty()) FileRemove(file.name.c_str());
    if (file.handle != kClosedFile) FileClose(file.handle);
    file.handle = kClosedFile;
    file.name.clear();
    RemoveOnEndingSignal(nullptr, kClosedFile);
    if (replacement.held != kClosedFile) FileClose(replacement.held);
    replacement.held = kClosedFile;
    HoldEndingSignals(false);
    return false;
}

// Makes the new file beside the target, locked as an editor locks its file
// (so it is held from the moment its name is the target's), with the old
// file's attributes, and removed by an ending signal.
bool MakeNewFile(Replacement& replacement, std::string& error) {
    const std::string& target = replacement.target;
    int64_t links = 1;
    uint16_t code = replacement.existed ? FileLinkCount(replacement.held, links) : 0;
    if (code == 0 && links > 1) {
        error = LeftAsItIs(target, "has " + std::to_string(links) + " names (hard links), which would keep the old bytes");
        return false;
    }
    std::string name = target + ".datfile";  // LEVEL1.DAT.datfile-k3Xq9Z: whose it is, should a crash leave it
    HoldEndingSignals(true);
    if (code == 0) code = FileCreateUnique(name, replacement.file.handle);
    if (code == 0) {
        replacement.file.name = name;
        RemoveOnEndingSignal(name.c_str(), replacement.file.handle);
    }
    HoldEndingSignals(false);
    if (code == kAccessDenied) {
        error = DirectoryOf(target) + ": may not be written (a read-only directory), so no new file can be made there; " +
                target + " left as it is";
        return false;
    }
    if (code == kNoSuchFile) {  // no directory there
        error = LeftAsItIs(target, FailureText(code));
        return false;
    }
    if (code == 0) code = FileLock(replacement.file.handle);
    if (code != 0) {
        error = DirectoryOf(target) + ": a new file cannot be made there: " + FailureText(code) + "; " + target +
                " left as it is";
        return false;
    }
    if (!replacement.existed) return true;
    std::string attribute;
    code = FileKeepAttributes(replacement.held, replacement.file.handle, attribute);
    if (code != 0) {
        error = LeftAsItIs(target, "its " + attribute + " cannot be given to the new file (" + FailureText(code) + ")");
        return false;
    }
    return true;
}

// Puts the written new file in place of the target; the new file stays open,
// and with it the lock, until the end. Signals wait meanwhile, so that the
// file is in place and forgotten at once.
bool PutInPlace(Replacement& replacement, std::string& error) {
    NewFile& file = replacement.file;
    const std::string& target = replacement.target;
    uint16_t code = FileFlush(file.handle);
    if (code != 0) {
        error = LeftAsItIs(target, FailureText(code));
        return false;
    }
    HoldEndingSignals(true);
    bool same = true;
    if (replacement.existed) code = FileNamesHandle(target.c_str(), replacement.held, same);
    if (code == 0 && !same) code = kNameTaken;
    if (code == 0)
        code = replacement.existed ? FileReplaceHeld(file.name.c_str(), target.c_str(), replacement.held)
                                   : FilePutAtNewName(file.name.c_str(), target.c_str());
    if (code == 0) {
        file.name.clear();
        RemoveOnEndingSignal(nullptr, kClosedFile);
    }
    HoldEndingSignals(false);
    if (code != 0) {
        error = code == kNameTaken ? LeftAsItIs(target, replacement.existed ? "replaced by another program meanwhile"
                                                                            : "made by another program meanwhile")
                                   : target + ": cannot be replaced: " + FailureText(code) + "; left as it is";
        return false;
    }
    return true;
}

bool Replace(Replacement& replacement, const NewFileWriter& write, std::string& error) {
    if (!OpenTarget(replacement, error)) return GiveUp(replacement);
    if (!MakeNewFile(replacement, error) || !write(replacement.file, error) || !PutInPlace(replacement, error))
        return GiveUp(replacement);
    const uint16_t code = DirectoryFlush(replacement.target.c_str());
    const uint16_t closed = FileClose(replacement.file.handle);
    replacement.file.handle = kClosedFile;
    if (replacement.held != kClosedFile) FileClose(replacement.held);
    replacement.held = kClosedFile;
    if (code != 0 || closed != 0) {
        error = replacement.target + ": replaced, but it could not be flushed (" + FailureText(code != 0 ? code : closed) +
                "): a crash of the machine may bring the old file back";
        return false;
    }
    return true;
}

}  // namespace

bool WriteNewFile(NewFile& file, uint64_t offset, const void* bytes, size_t count, std::string& error) {
    int64_t moved = 0;
    uint16_t code = FileWriteAt(file.handle, bytes, int64_t(count), int64_t(offset), moved);
    if (code == 0 && moved != int64_t(count)) code = kShortWrite;
    if (code == 0) return true;
    file.writeFailed = true;
    error = LeftAsItIs(file.target, FailureText(code));
    return false;
}

bool ReplaceFile(const std::string& path, const NewFileWriter& write, std::string& error) {
    Replacement replacement;
    try {
        // The name as given first: a link to a missing file or a loop is told by it.
        error = RefusalOfTarget(path);
        if (!error.empty()) return false;
        replacement.target = LinkFollowed(path);
        replacement.file.target = replacement.target;
        return Replace(replacement, write, error);
    } catch (const std::bad_alloc&) {
        GiveUp(replacement);
        error = (replacement.target.empty() ? path : replacement.target) + ": out of memory; left as it is";
        return false;
    }
}

std::string RefusalOfTarget(const std::string& path) {
    uint16_t code = 0;
    const PathKind kind = KindOfPath(path.c_str(), code);
    return RefusalOfPath(path, kind, code);
}

bool WriteDataFile(const std::string& path, const std::string& bytes, std::string& error) {
    return ReplaceFile(
        path, [&](NewFile& file, std::string& problem) { return WriteNewFile(file, 0, bytes.data(), bytes.size(), problem); },
        error);
}
