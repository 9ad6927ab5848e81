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
wchar_t otherWideName[kWideNameCapacity];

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

uint16_t FileOpenForReading(const char* name, FileHandle& handle) {
    return OpenWith(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, handle);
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

uint16_t FileFlush(FileHandle handle) { return FlushFileBuffers(AsHandle(handle)) ? 0 : LastFailure(true); }

uint16_t FileClose(FileHandle handle) { return CloseHandle(AsHandle(handle)) ? 0 : LastFailure(true); }

uint16_t FileReplace(const char* from, const char* to) {
    if (!Widen(from, wideName) || !Widen(to, otherWideName)) return LastFailure(true);
    return MoveFileExW(wideName, otherWideName, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0
                                                                                               : LastFailure(true);
}

uint16_t FileRemove(const char* name) {
    if (!Widen(name, wideName)) return LastFailure(true);
    return DeleteFileW(wideName) ? 0 : LastFailure(true);
}

// ------------------------------------------------ datfile's streams and arguments

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

namespace {

UINT codePageFound = 0;  // the console's output code page before UTF-8

// At exit, after what the buffers still hold has gone out in UTF-8.
void PutBackCodePage() {
    std::fflush(stdout);
    std::fflush(stderr);
    SetConsoleOutputCP(codePageFound);
}

// The break keys may end the process without atexit: the code page comes
// back first, then the default handler ends it.
BOOL WINAPI PutBackCodePageOnBreak(DWORD) {
    SetConsoleOutputCP(codePageFound);
    return FALSE;
}

bool IsConsole(DWORD which) {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

void AsBytes(FILE* stream) {
    const int descriptor = _fileno(stream);
    if (descriptor >= 0) _setmode(descriptor, _O_BINARY);
}

// A console stream gets a buffer: unbuffered, the C runtime may hand the
// console a text byte by byte, and the console cannot decode a UTF-8
// character given in pieces (wine's never does).
bool ConsoleBuffered(FILE* stream, DWORD which, size_t size) {
    if (!IsConsole(which)) return false;
    std::setvbuf(stream, nullptr, _IOFBF, size);
    return true;
}

}  // namespace

void StandardStreamsAsBytes() {
    AsBytes(stdin);
    AsBytes(stdout);
    AsBytes(stderr);
    const bool outputConsole = ConsoleBuffered(stdout, STD_OUTPUT_HANDLE, size_t(1) << 16);
    const bool errorConsole = ConsoleBuffered(stderr, STD_ERROR_HANDLE, 4096);
    if (!outputConsole && !errorConsole) return;
    codePageFound = GetConsoleOutputCP();
    if (codePageFound == 0 || codePageFound == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
    std::atexit(PutBackCodePage);
    SetConsoleCtrlHandler(PutBackCodePageOnBreak, TRUE);
}

void ArgumentsAsUtf8(int& argc, char**& argv) {
    // CommandLineToArgvW is looked up at run time: linked, it would load its
    // library, shell32, into every program of the seam, the editors too.
    using SplitCommandLine = LPWSTR* (WINAPI*)(LPCWSTR, int*);
    const HMODULE shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const FARPROC found = shell != nullptr ? GetProcAddress(shell, "CommandLineToArgvW") : nullptr;
    if (found == nullptr) return;
    const auto split = reinterpret_cast<SplitCommandLine>(reinterpret_cast<void (*)()>(found));
    int count = 0;
    LPWSTR* wide = split(GetCommandLineW(), &count);
    if (wide == nullptr) return;
    // On the process heap, kept to the end as main's own arguments are.
    const HANDLE heap = GetProcessHeap();
    char** utf8 = static_cast<char**>(HeapAlloc(heap, 0, sizeof(char*) * (size_t(count) + 1)));
    bool converted = utf8 != nullptr;
    for (int i = 0; converted && i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        utf8[i] = size > 0 ? static_cast<char*>(HeapAlloc(heap, 0, size_t(size))) : nullptr;
        converted = utf8[i] != nullptr &&
                    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8[i], size, nullptr, nullptr) == size;
    }
    LocalFree(wide);
    if (!converted) return;
    utf8[count] = nullptr;
    argc = count;
    argv = utf8;
}

// ------------------------------------------------ datfile's streams and replacements

#include <string>

uint16_t FileCreateUnique(std::string& name, FileHandle& handle) {
    handle = kClosedFile;
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned long long seed = (unsigned long long)GetCurrentProcessId() * 2654435761ull ^
                                        GetTickCount64() * 40503ull ^ (unsigned long long)(++counter) * 97ull;
        static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        std::string candidate = name + "-";
        unsigned long long rest = seed;
        for (int i = 0; i < 8; ++i, rest /= 36) candidate += digits[rest % 36];
        if (!Widen(candidate.c_str(), wideName)) return LastFailure(true);
        // Shared for deletion, so that an ending break can remove it while open.
        HANDLE opened = CreateFileW(wideName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (opened != INVALID_HANDLE_VALUE) {
            handle = reinterpret_cast<FileHandle>(opened);
            name = candidate;
            return 0;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return LastFailure(true);
    }
    return kAccessDenied;
}

// The new file gets the directory's inherited permissions; a read-only file
// is refused before this, as it cannot be opened for writing.
uint16_t FileKeepModeAndOwner(FileHandle, FileHandle) { return 0; }

uint16_t FileLinkCount(FileHandle handle, int64_t& links) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(AsHandle(handle), &information)) return LastFailure(false);
    links = int64_t(information.nNumberOfLinks);
    return 0;
}

// A file open without delete sharing cannot be renamed or replaced: the name
// still names it.
uint16_t FileNamesHandle(const char*, FileHandle, bool& same) {
    same = true;
    return 0;
}

uint16_t FileReplaceHeld(const char* from, const char* to, FileHandle& held) {
    if (held != kClosedFile) CloseHandle(AsHandle(held));
    held = kClosedFile;
    return FileReplace(from, to);
}

// MoveFileExW with MOVEFILE_WRITE_THROUGH returns once the rename is on disk.
uint16_t DirectoryFlush(const char*) { return 0; }

uint16_t DirectoryCreate(const char* name) {
    if (!Widen(name, wideName)) return LastFailure(true);
    return CreateDirectoryW(wideName, nullptr) ? 0 : LastFailure(true);
}

std::string LinkFollowed(const std::string& name) { return name; }

void IgnoreFileSizeSignal() {}

namespace {

wchar_t removedFirst[kWideNameCapacity];
wchar_t removedSecond[kWideNameCapacity];
volatile LONG removalNames = 0;
bool removalHandlerSet = false;

// Runs on a thread of its own at a break or when the console closes; the
// default handler that comes next ends the process.
BOOL WINAPI RemoveOnBreak(DWORD) {
    if (removalNames > 0) DeleteFileW(removedFirst);
    if (removalNames > 1) DeleteFileW(removedSecond);
    return FALSE;
}

}  // namespace

void RemoveOnEndingSignal(const char* first, const char* second) {
    removalNames = 0;
    if (first != nullptr && Widen(first, removedFirst)) {
        LONG names = 1;
        if (second != nullptr && Widen(second, removedSecond)) names = 2;
        removalNames = names;
    }
    if (!removalHandlerSet && removalNames > 0) removalHandlerSet = SetConsoleCtrlHandler(RemoveOnBreak, TRUE) != 0;
}

void HoldEndingSignals(bool) {}

FileHandle StandardInputHandle() { return reinterpret_cast<FileHandle>(GetStdHandle(STD_INPUT_HANDLE)); }

uint16_t FileReadNext(FileHandle handle, void* bytes, int64_t count, int64_t& moved) {
    moved = 0;
    auto* into = static_cast<uint8_t*>(bytes);
    while (moved < count) {
        const int64_t left = count - moved;
        const DWORD piece = left > (int64_t(1) << 30) ? DWORD(1) << 30 : DWORD(left);
        DWORD step = 0;
        if (!ReadFile(AsHandle(handle), into + moved, piece, &step, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;  // the writer is gone: the end
            return FailureCodeFor(int(error), false);
        }
        if (step == 0) break;
        moved += step;
    }
    return 0;
}

uint16_t FileRewind(FileHandle handle) {
    if (GetFileType(AsHandle(handle)) != FILE_TYPE_DISK) return kSeekError;
    LARGE_INTEGER start;
    start.QuadPart = 0;
    return SetFilePointerEx(AsHandle(handle), start, nullptr, FILE_BEGIN) ? 0 : LastFailure(false);
}

std::string NativePath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

char PathSeparator() { return '\\'; }
