// File operations on Windows: handles opened with CreateFileW (names in
// UTF-8, turned into UTF-16), reads and writes at offsets through OVERLAPPED,
// and the system error codes mapped to failure codes.
#include "file_ops.h"

#include <windows.h>

#include "failure_codes.h"

namespace {

// Longest name a wide path can hold, with its terminating zero.
constexpr int kWideNameCapacity = 32768;
wchar_t wideName[kWideNameCapacity];

// The UTF-16 form of a UTF-8 name; false (with the system's error) when it is
// no valid UTF-8 or too long.
bool Widen(const char* name, wchar_t* wide) {
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, kWideNameCapacity) == 0) return false;
    return true;
}

HANDLE AsHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

uint16_t LastFailure(bool writing) { return FailureCodeFor(int(GetLastError()), writing); }

// Opens `name` with the given access, sharing and disposition.
uint16_t OpenWith(const char* name, DWORD access, DWORD sharing, DWORD disposition, FileHandle& handle) {
    handle = kClosedFile;
    if (!Widen(name, wideName)) return LastFailure(false);
    HANDLE opened = CreateFileW(wideName, access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return LastFailure(disposition != OPEN_EXISTING);
    handle = reinterpret_cast<FileHandle>(opened);
    return 0;
}

// Moves up to count bytes at offset in pieces a DWORD can count.
uint16_t Move(bool writing, FileHandle handle, uint8_t* bytes, int64_t count, int64_t offset, int64_t& moved) {
    moved = 0;
    while (moved < count) {
        const int64_t left = count - moved;
        const DWORD piece = left > (int64_t(1) << 30) ? DWORD(1) << 30 : DWORD(left);
        const uint64_t at = uint64_t(offset + moved);
        OVERLAPPED position = {};
        position.Offset = DWORD(at & 0xFFFFFFFFu);
        position.OffsetHigh = DWORD(at >> 32);
        DWORD step = 0;
        BOOL done = writing ? WriteFile(AsHandle(handle), bytes + moved, piece, &step, &position)
                            : ReadFile(AsHandle(handle), bytes + moved, piece, &step, &position);
        if (!done) {
            const DWORD error = GetLastError();
            if (!writing && error == ERROR_HANDLE_EOF) return 0;  // the end of the file: no failure
            return FailureCodeFor(int(error), writing);
        }
        if (step == 0) return writing ? kShortWrite : 0;
        moved += step;
    }
    return 0;
}

}  // namespace

uint16_t FailureCodeFor(int error, bool) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return kNoSuchFile;
        case ERROR_TOO_MANY_OPEN_FILES: return kNoFileHandle;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        // A name that cannot be a file here, as the POSIX build treats a name
        // too long, a link loop or a file in place of a directory.
        case ERROR_INVALID_NAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_DIRECTORY:
        case ERROR_CANT_RESOLVE_FILENAME: return kAccessDenied;
        case ERROR_HANDLE_EOF: return kShortRead;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return kShortWrite;
        default:
            // The device errors, write protect (19) to general failure (31),
            // are the device codes 150 to 162 in the same order.
            if (error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE)
                return uint16_t(kWriteProtected + (error - ERROR_WRITE_PROTECT));
            return kGeneralFailure;
    }
}

// While the handle is open nobody else may write the file or open it for
// writing, so a second editor on it fails with a sharing violation (access
// denied); readers may, as they may past the lock on POSIX.
constexpr DWORD kEditorSharing = FILE_SHARE_READ;

// The share mode of every open keeps other programs out already.
uint16_t FileLock(FileHandle) { return 0; }

uint16_t FileOpenExisting(const char* name, FileHandle& handle) {
    return OpenWith(name, GENERIC_READ | GENERIC_WRITE, kEditorSharing, OPEN_EXISTING, handle);
}

uint16_t FileCreate(const char* name, FileHandle& handle) {
    uint16_t code = OpenWith(name, GENERIC_READ | GENERIC_WRITE, kEditorSharing, CREATE_NEW, handle);
    if (code == 0 || GetLastError() != ERROR_FILE_EXISTS) return code;
    // The name appeared since a failed open: that file, never cut. A name that
    // exists but cannot be opened as a file (a link to nothing) is denied.
    code = FileOpenExisting(name, handle);
    return code == kNoSuchFile ? kAccessDenied : code;
}

uint16_t FileIdentityOf(FileHandle handle, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(AsHandle(handle), &information)) return LastFailure(false);
    identity.volume = information.dwVolumeSerialNumber;
    identity.file = (uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return 0;
}

// The name is opened for no access at all, shared every way, so that it
// neither disturbs nor is refused by whoever holds the file.
uint16_t FileNamesIdentity(const char* name, const FileIdentity& identity, bool& same) {
    same = false;
    if (!Widen(name, wideName)) return LastFailure(false);
    HANDLE named = CreateFileW(wideName, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
        return FailureCodeFor(int(error), false);
    }
    FileIdentity found = {};
    const uint16_t code = FileIdentityOf(reinterpret_cast<FileHandle>(named), found);
    CloseHandle(named);
    same = code == 0 && found.volume == identity.volume && found.file == identity.file;
    return code;
}

uint16_t FileLength(FileHandle handle, int64_t& length) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(AsHandle(handle), &size)) return LastFailure(false);
    length = size.QuadPart;
    return 0;
}

uint16_t FileReadAt(FileHandle handle, void* bytes, int64_t count, int64_t offset, int64_t& moved) {
    return Move(false, handle, static_cast<uint8_t*>(bytes), count, offset, moved);
}

uint16_t FileWriteAt(FileHandle handle, const void* bytes, int64_t count, int64_t offset, int64_t& moved) {
    return Move(true, handle, static_cast<uint8_t*>(const_cast<void*>(bytes)), count, offset, moved);
}

uint16_t FileTruncate(FileHandle handle, int64_t length) {
    LARGE_INTEGER position;
    position.QuadPart = length;
    if (!SetFilePointerEx(AsHandle(handle), position, nullptr, FILE_BEGIN) || !SetEndOfFile(AsHandle(handle)))
        return LastFailure(true);
    return 0;
}

// The editors' share mode lets no other program write the file while it is open.
bool FileKeepOthersOut(FileHandle) { return true; }

void FileLetOthersIn(FileHandle) {}

uint16_t FileFlush(FileHandle handle) { return FlushFileBuffers(AsHandle(handle)) ? 0 : LastFailure(true); }

namespace {

// A file time (100 ns since 1601) in milliseconds.
int64_t Milliseconds(const FILETIME& time) {
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return int64_t(value.QuadPart / 10000);
}

}  // namespace

uint16_t FileWrittenAt(FileHandle handle, int64_t& milliseconds) {
    FILETIME written;
    if (!GetFileTime(AsHandle(handle), nullptr, nullptr, &written)) return LastFailure(false);
    milliseconds = Milliseconds(written);
    return 0;
}

int64_t FileClockNow() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return Milliseconds(now);
}

void FilePause(int milliseconds) { Sleep(DWORD(milliseconds)); }

uint16_t FileClose(FileHandle handle) { return CloseHandle(AsHandle(handle)) ? 0 : LastFailure(true); }

// A file open without delete sharing cannot be renamed or replaced: the name
// still names it.
uint16_t FileNamesHandle(const char*, FileHandle, bool& same) {
    same = true;
    return 0;
}

// Renames are written through (MOVEFILE_WRITE_THROUGH) and a new name is on
// the device once its file is: nothing to flush.
uint16_t DirectoryFlush(const char*) { return 0; }
