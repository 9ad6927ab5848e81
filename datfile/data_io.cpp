#include "data_io.h"

#include "file_ops.h"
#include "recfile.h"

namespace {

// Tells whether the file at `path` may be replaced: it does not exist yet,
// or it opens for reading and writing with no other program holding it.
bool MayReplace(const std::string& path, std::string& error) {
    FileHandle handle = kClosedFile;
    const uint16_t code = FileOpenExisting(path.c_str(), handle);
    if (code == 0) {
        FileClose(handle);
        return true;
    }
    if (code == kNoSuchFile) return true;
    if (code == kAccessDenied)
        error = path + ": open in an editor, or may not be written; left as it is";
    else
        error = path + ": " + FailureText(code) + "; left as it is";
    return false;
}

}  // namespace

std::string FailureText(uint16_t code) {
    switch (code) {
        case kNoSuchFile: return "no such file";
        case kNoFileHandle: return "no free file handle";
        case kAccessDenied: return "access denied";
        case kShortRead: return "the file ended early";
        case kShortWrite: return "disk full or file too large";
        case kWriteProtected: return "read-only file system";
        case kNotReady: return "device not ready";
        case kSeekError: return "seek error";
        case kWriteFault: return "write fault";
        case kReadFault: return "read fault";
        default: return "device failure (code " + std::to_string(code) + ")";
    }
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
    FileHandle handle = kClosedFile;
    uint16_t code = FileOpenForReading(path.c_str(), handle);
    if (code != 0) {
        error = path + ": " + FailureText(code);
        return false;
    }
    int64_t length = 0;
    int64_t moved = 0;
    code = FileLength(handle, length);
    if (code == 0) {
        bytes.assign(size_t(length), '\0');
        code = FileReadAt(handle, bytes.data(), length, 0, moved);
    }
    FileClose(handle);
    if (code != 0) {
        error = path + ": " + FailureText(code);
        return false;
    }
    bytes.resize(size_t(moved));  // a file cut meanwhile gives what was there
    return true;
}

bool PathExists(const std::string& path) {
    FileHandle handle = kClosedFile;
    const uint16_t code = FileOpenForReading(path.c_str(), handle);
    if (code == 0) FileClose(handle);
    return code != kNoSuchFile;
}

std::string NewFileBeside(const std::string& path) { return path + ".datfile-new"; }

bool WriteDataFile(const std::string& path, const std::string& bytes, std::string& error) {
    if (!MayReplace(path, error)) return false;
    const std::string newFile = NewFileBeside(path);
    // A leftover of a run that was cut short goes first, and with it anything
    // else by that name, a symbolic link included: the bytes go into a file of
    // our own.
    FileRemove(newFile.c_str());
    FileHandle handle = kClosedFile;
    uint16_t code = FileCreate(newFile.c_str(), handle);
    if (code != 0) {
        error = newFile + ": " + FailureText(code) + "; " + path + " left as it is";
        return false;
    }
    int64_t moved = 0;
    const int64_t count = int64_t(bytes.size());
    code = FileWriteAt(handle, bytes.data(), count, 0, moved);
    if (code == 0 && moved != count) code = kShortWrite;
    if (code == 0) code = FileTruncate(handle, count);  // should the name have come back meanwhile
    if (code == 0) code = FileFlush(handle);
    const uint16_t closed = FileClose(handle);
    if (code == 0) code = closed;
    // Asked again just before the rename: an editor may have opened it meanwhile.
    if (code != 0 || !MayReplace(path, error)) {
        if (code != 0) error = newFile + ": " + FailureText(code) + "; " + path + " left as it is";
        FileRemove(newFile.c_str());
        return false;
    }
    code = FileReplace(newFile.c_str(), path.c_str());
    if (code != 0) {
        error = path + ": cannot be replaced: " + FailureText(code) + "; left as it is";
        FileRemove(newFile.c_str());
        return false;
    }
    return true;
}
