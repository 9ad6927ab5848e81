// datfile's platform operations on Windows: handles opened with CreateFileW
// (names in UTF-8, turned into UTF-16), text to the console in UTF-16, the
// command line, and the break handler that removes an unfinished new file.
#include "datfile_platform.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <cerrno>
#include <cstdlib>

#include "failure_codes.h"
#include "failure_text.h"

namespace {

HANDLE AsHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// The UTF-16 form of a UTF-8 name; empty when it is no valid UTF-8.
std::wstring Widened(const char* name) {
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring wide(size_t(size), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide.data(), size) != size) return std::wstring();
    wide.pop_back();  // its zero
    return wide;
}

uint16_t LastFailure(bool writing) { return FailureCodeFor(int(GetLastError()), writing); }

void AsBytes(FILE* stream) {
    const int descriptor = _fileno(stream);
    if (descriptor >= 0) _setmode(descriptor, _O_BINARY);
}

}  // namespace

// ------------------------------------------------ standard streams and arguments

bool StandardStreamsFilled() {
    static const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    bool inputClosed = false;
    for (DWORD stream : which) {
        const HANDLE handle = GetStdHandle(stream);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
        if (stream == STD_INPUT_HANDLE) inputClosed = true;
        const HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (null != INVALID_HANDLE_VALUE) SetStdHandle(stream, null);
    }
    // The C runtime's streams that have no descriptor, too.
    if (_fileno(stdin) < 0) std::freopen("NUL", "rb", stdin);
    if (_fileno(stdout) < 0) std::freopen("NUL", "wb", stdout);
    if (_fileno(stderr) < 0) std::freopen("NUL", "wb", stderr);
    return inputClosed;
}

void StandardStreamsAsBytes() {
    AsBytes(stdin);
    AsBytes(stdout);
    AsBytes(stderr);
}

namespace {

// The bytes of a character that a write to a console ended in the middle of,
// kept for the next write to the same stream.
struct CarriedBytes {
    std::FILE* stream;
    char bytes[3];
    size_t count;
};
CarriedBytes carried[3] = {};  // standard output, standard error, a console opened by name

CarriedBytes* CarriedFor(std::FILE* stream) {
    for (CarriedBytes& slot : carried)
        if (slot.stream == stream) return &slot;
    for (CarriedBytes& slot : carried)
        if (slot.stream == nullptr) {
            slot.stream = stream;
            return &slot;
        }
    return nullptr;
}

// How many of the bytes make whole characters: all but a character begun in
// the last three and not finished there.
size_t WholeCharacters(const char* bytes, size_t count) {
    for (size_t back = 1; back <= 4 && back <= count; ++back) {
        const auto b = uint8_t(bytes[count - back]);
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte: its lead comes before
        const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return length > back ? count - back : count;
    }
    return count;
}

bool ConsoleWrite(HANDLE console, const wchar_t* wide, int count) {
    while (count > 0) {
        DWORD written = 0;
        if (!WriteConsoleW(console, wide, DWORD(count), &written, nullptr) || written == 0) return false;
        wide += written;
        count -= int(written);
    }
    return true;
}

constexpr size_t kConsolePiece = 4096;  // bytes turned into UTF-16 at a time

}  // namespace

bool WriteText(std::FILE* stream, const char* bytes, size_t count) {
    const int descriptor = _fileno(stream);
    const HANDLE handle = descriptor >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)) : INVALID_HANDLE_VALUE;
    DWORD mode;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return std::fwrite(bytes, 1, count, stream) == count;
    // What the C runtime may hold for the console goes first.
    if (std::fflush(stream) != 0) return false;
    CarriedBytes* carry = CarriedFor(stream);
    // Each piece begins with the unfinished character the last one ended in;
    // a UTF-8 byte makes at most one UTF-16 unit.
    char piece[kConsolePiece + 3];
    wchar_t wide[kConsolePiece + 3];
    size_t held = 0;
    if (carry != nullptr) {
        std::memcpy(piece, carry->bytes, carry->count);
        held = carry->count;
        carry->count = 0;
    }
    size_t at = 0;
    for (;;) {
        const size_t taken = count - at < kConsolePiece ? count - at : kConsolePiece;
        std::memcpy(piece + held, bytes + at, taken);
        at += taken;
        const size_t filled = held + taken;
        // With nowhere to keep them, the last bytes go as they are.
        const size_t whole = at == count && carry == nullptr ? filled : WholeCharacters(piece, filled);
        if (whole > 0) {
            // Bytes that are no UTF-8 become U+FFFD.
            const int size = MultiByteToWideChar(CP_UTF8, 0, piece, int(whole), wide, int(kConsolePiece + 3));
            if (size <= 0 || !ConsoleWrite(handle, wide, size)) {
                errno = EIO;
                return false;
            }
        }
        held = filled - whole;
        std::memmove(piece, piece + whole, held);
        if (at == count) break;
    }
    if (carry != nullptr) {
        std::memcpy(carry->bytes, piece, held);
        carry->count = held;
    }
    return true;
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


void IgnoreFileSizeSignal() {}

std::string NativePath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

char PathSeparator() { return '\\'; }

// ------------------------------------------------ reading

uint16_t FileOpenForReading(const char* name, FileHandle& handle) {
    handle = kClosedFile;
    const std::wstring wide = Widened(name);
    if (wide.empty()) return LastFailure(false);
    const HANDLE opened = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return LastFailure(false);
    handle = reinterpret_cast<FileHandle>(opened);
    return 0;
}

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

// ------------------------------------------------ what a name is

PathKind KindOfPath(const char* name, uint16_t& code) {
    code = 0;
    const std::wstring wide = Widened(name);
    if (wide.empty()) {
        code = LastFailure(false);
        return kPathUnreadable;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // A missing directory on the way is missing too: making the file there fails.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return kPathMissing;
        if (error == ERROR_DIRECTORY) return kPathNotDirectory;
        if (error == ERROR_CANT_RESOLVE_FILENAME) return kPathLinkLoop;
        code = FailureCodeFor(int(error), false);
        return kPathUnreadable;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return kPathDirectory;
    return attributes & FILE_ATTRIBUTE_DEVICE ? kPathOther : kPathRegular;
}

std::string LinkFollowed(const std::string& name) { return name; }

uint16_t FileIsRegular(FileHandle handle, bool& regular) {
    regular = GetFileType(AsHandle(handle)) == FILE_TYPE_DISK;
    return 0;
}

bool FileMayBeWritten(const char* name) {
    const DWORD attributes = GetFileAttributesW(Widened(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

// An editor holds its file open for writing, sharing it with readers only:
// an open that lets nobody else write fails while it does.
bool FileHeldElsewhere(const char* name) {
    const std::wstring wide = Widened(name);
    if (wide.empty()) return false;
    const HANDLE opened =
        CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened != INVALID_HANDLE_VALUE) {
        CloseHandle(opened);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

uint16_t NameIsFileOpen(const char* name, FileHandle handle, bool& same) {
    same = false;
    FILE_ID_INFO open = {};
    if (!GetFileInformationByHandleEx(AsHandle(handle), FileIdInfo, &open, sizeof open)) {
        FileIdentity identity;
        const uint16_t code = FileIdentityOf(handle, identity);
        return code != 0 ? code : FileNamesIdentity(name, identity, same);
    }
    // Opened for no access at all, shared every way, so that it neither
    // disturbs nor is refused by whoever holds the file.
    HANDLE named = CreateFileW(Widened(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
        return FailureCodeFor(int(error), false);
    }
    FILE_ID_INFO found = {};
    const bool known = GetFileInformationByHandleEx(named, FileIdInfo, &found, sizeof found) != 0;
    const uint16_t code = known ? 0 : LastFailure(false);
    CloseHandle(named);
    // A volume of 0 is one the system could not tell (wine's, for a redirected
    // standard input): the id decides alone then, which at worst refuses a
    // file of another volume that has the same id.
    const bool sameVolume = found.VolumeSerialNumber == open.VolumeSerialNumber || open.VolumeSerialNumber == 0 ||
                            found.VolumeSerialNumber == 0;
    same = known && sameVolume && std::memcmp(&found.FileId, &open.FileId, sizeof open.FileId) == 0;
    return code;
}

uint16_t FileLinkCount(FileHandle handle, int64_t& links) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(AsHandle(handle), &information)) return LastFailure(false);
    links = int64_t(information.nNumberOfLinks);
    return 0;
}

uint16_t DirectoryCreate(const char* name) {
    const std::wstring wide = Widened(name);
    if (wide.empty()) return LastFailure(true);
    return CreateDirectoryW(wide.c_str(), nullptr) ? 0 : LastFailure(true);
}

// ------------------------------------------------ new files put in place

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
        const std::wstring wide = Widened(candidate.c_str());
        if (wide.empty()) return LastFailure(true);
        // DELETE access, so that a break removes exactly this file through its
        // handle; others may read it and rename it, not write it.
        HANDLE opened = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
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
uint16_t FileKeepAttributes(FileHandle, FileHandle, std::string& attribute) {
    attribute.clear();
    return 0;
}

namespace {

uint16_t Rename(const char* from, const char* to, DWORD flags) {
    const std::wstring wideFrom = Widened(from), wideTo = Widened(to);
    if (wideFrom.empty() || wideTo.empty()) return LastFailure(true);
    if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags | MOVEFILE_WRITE_THROUGH)) return 0;
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? kNameTaken : FailureCodeFor(int(error), true);
}

}  // namespace

uint16_t FileReplaceHeld(const char* from, const char* to, FileHandle& held) {
    if (held != kClosedFile) CloseHandle(AsHandle(held));
    held = kClosedFile;
    return Rename(from, to, MOVEFILE_REPLACE_EXISTING);
}

uint16_t FilePutAtNewName(const char* from, const char* to) { return Rename(from, to, 0); }

uint16_t FileRemove(const char* name) {
    const std::wstring wide = Widened(name);
    if (wide.empty()) return LastFailure(true);
    return DeleteFileW(wide.c_str()) ? 0 : LastFailure(true);
}

namespace {

// The console's handler runs on a thread of its own, at any moment: the new
// file's handle passes to it under this lock, and the main thread holds the
// lock while it puts the file in place and forgets it, so a break never
// removes a file that is in place already.
CRITICAL_SECTION removalLock;
bool removalLockMade = false;
HANDLE removedFile = INVALID_HANDLE_VALUE;
bool removalHandlerSet = false;

void MakeRemovalLock() {
    if (removalLockMade) return;
    InitializeCriticalSection(&removalLock);
    removalLockMade = true;
}

// At a break or when the console closes: the file is marked for deletion
// through its own handle (so no other file under its name is touched) and goes
// when the process ends, which the default handler that comes next does.
BOOL WINAPI RemoveOnBreak(DWORD) {
    EnterCriticalSection(&removalLock);
    if (removedFile != INVALID_HANDLE_VALUE) {
        FILE_DISPOSITION_INFO disposition = {};
        disposition.DeleteFile = TRUE;
        SetFileInformationByHandle(removedFile, FileDispositionInfo, &disposition, sizeof disposition);
        removedFile = INVALID_HANDLE_VALUE;
    }
    // Kept: the main thread must not put the file in place after this.
    return FALSE;
}

}  // namespace

void RemoveOnEndingSignal(const char* name, FileHandle handle) {
    MakeRemovalLock();
    EnterCriticalSection(&removalLock);
    removedFile = name != nullptr ? AsHandle(handle) : INVALID_HANDLE_VALUE;
    if (!removalHandlerSet && name != nullptr) removalHandlerSet = SetConsoleCtrlHandler(RemoveOnBreak, TRUE) != 0;
    LeaveCriticalSection(&removalLock);
}

void HoldEndingSignals(bool hold) {
    MakeRemovalLock();
    if (hold) EnterCriticalSection(&removalLock);
    else LeaveCriticalSection(&removalLock);
}

// The name goes to the C runtime in UTF-16, so a name in any script opens;
// "b" keeps every LF as it is, as on POSIX.
std::FILE* OpenOutputFile(const std::string& name, std::string& error) {
    const std::wstring wide = Widened(name.c_str());
    if (wide.empty()) {
        error = "the name is no valid UTF-8";
        return nullptr;
    }
    // Shared as the C runtime's fopen shares; a file an editor holds cannot
    // be opened so, and is told as such, as import tells it.
    const HANDLE opened = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        const DWORD failure = GetLastError();
        error = failure == ERROR_SHARING_VIOLATION ? "open in an editor or another datfile"
                                                   : FailureText(FailureCodeFor(int(failure), true));
        return nullptr;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(opened), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(opened);
        error = FailureText(kNoFileHandle);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) {
        _close(descriptor);
        error = FailureText(kNoFileHandle);
    }
    return file;
}

// ------------------------------------------------ editing in the user's editor

namespace {

std::string Narrowed(const wchar_t* wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string narrow(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow.data(), size, nullptr, nullptr);
    narrow.pop_back();
    return narrow;
}

std::string SystemError() {
    const DWORD code = GetLastError();
    wchar_t text[256];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, DWORD(sizeof text / sizeof text[0]), nullptr);
    std::string message = length > 0 ? Narrowed(text) : "error " + std::to_string(code);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}

// While the editor runs, a break is the editor's: this process goes on.
BOOL WINAPI IgnoreBreak(DWORD) { return TRUE; }

}  // namespace

std::string ScratchDirectory() {
    wchar_t path[MAX_PATH + 2];
    const DWORD length = GetTempPathW(DWORD(sizeof path / sizeof path[0]), path);
    if (length == 0 || length > MAX_PATH + 1) return ".";
    std::string directory = Narrowed(path);
    while (directory.size() > 3 && directory.back() == '\\') directory.pop_back();
    return directory;
}

std::FILE* ScratchFileCreate(const std::string& stem, const std::string& suffix, std::string& name,
                             FileHandle& handle, std::string& error) {
    handle = kClosedFile;
    std::string base = ScratchDirectory();
    if (base.back() != '\\') base += '\\';
    base += stem;
    uint16_t code = FileCreateUnique(base, handle);  // base-XXXXXXXX
    if (code != 0) {
        error = SystemError();
        return nullptr;
    }
    // The suffix goes on by a rename of the open file (opened with DELETE access).
    const std::string candidate = base + suffix;
    const std::wstring wide = Widened(candidate.c_str());
    std::wstring renamed;
    if (!wide.empty() && MoveFileExW(Widened(base.c_str()).c_str(), wide.c_str(), 0)) renamed = wide;
    const int descriptor = _open_osfhandle(intptr_t(AsHandle(handle)), _O_RDWR | _O_BINARY);
    std::FILE* stream = descriptor >= 0 ? _fdopen(descriptor, "w+b") : nullptr;
    if (stream == nullptr) {
        error = "cannot be opened as a stream";
        if (descriptor >= 0) _close(descriptor);
        else CloseHandle(AsHandle(handle));
        DeleteFileW(renamed.empty() ? Widened(base.c_str()).c_str() : renamed.c_str());
        handle = kClosedFile;
        return nullptr;
    }
    name = renamed.empty() ? base : candidate;
    return stream;
}

std::string UsersEditor() {
    for (const wchar_t* variable : {L"VISUAL", L"EDITOR"}) {
        const wchar_t* value = _wgetenv(variable);
        if (value != nullptr && value[0] != L'\0') return Narrowed(value);
    }
    return "notepad";
}

EditorEnd RunEditor(const std::string& editor, const std::string& name) {
    EditorEnd end;
    std::wstring command = Widened((editor + " \"" + name + "\"").c_str());
    if (command.empty()) {
        end.error = "the command is no valid UTF-8";
        return end;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::fflush(nullptr);
    SetConsoleCtrlHandler(IgnoreBreak, TRUE);
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        end.error = SystemError();
    } else {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        end.started = true;
        end.status = int(status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    SetConsoleCtrlHandler(IgnoreBreak, FALSE);
    return end;
}

bool StandardInputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

// A console is read as the console's own line (ReadConsoleW), in its line
// mode for the while; anything else as bytes up to a line end.
bool ReadTerminalLine(std::string& line) {
    line.clear();
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode)) {
        // A line as the console edits it, whatever mode the program before
        // left the console in.
        SetConsoleMode(input, ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
        std::wstring wide;
        wchar_t chunk[256];
        while (wide.empty() || wide.back() != L'\n') {
            DWORD got = 0;
            if (!ReadConsoleW(input, chunk, DWORD(sizeof chunk / sizeof chunk[0]), &got, nullptr) || got == 0) break;
            wide.append(chunk, got);
        }
        SetConsoleMode(input, mode);
        if (wide.empty()) return false;
        while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
        line = Narrowed(wide.c_str());
        return true;
    }
    char byte = 0;
    DWORD got = 0;
    bool any = false;
    while (ReadFile(input, &byte, 1, &got, nullptr) && got == 1) {
        any = true;
        if (byte == '\n') break;
        if (byte != '\r') line += byte;
    }
    return any;
}

// ------------------------------------------------ other programs

namespace {

// One argument on a command line as the C runtime splits it again: quoted
// where it holds a blank or a quote, backslashes doubled before a quote.
void AppendArgument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

}  // namespace

uint16_t ProgramRun(const std::vector<std::string>& arguments, std::string& output, int& status) {
    output.clear();
    status = 0;
    std::wstring line;
    for (const std::string& argument : arguments) AppendArgument(line, Widened(argument.c_str()));
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) return LastFailure(false);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0,
                                 nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    const uint16_t failure = started ? 0 : LastFailure(false);
    CloseHandle(writeEnd);
    if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        status = int(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return failure;
}

std::string EnvironmentValue(const char* name) {
    const std::wstring wide = Widened(name);
    const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (size == 0) return "";
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide.c_str(), value.data(), size);
    if (length == 0 || length >= size) return "";
    value.resize(length);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, value.c_str(), int(length), nullptr, 0, nullptr, nullptr);
    std::string text(size_t(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, value.c_str(), int(length), text.data(), bytes, nullptr, nullptr);
    return text;
}
