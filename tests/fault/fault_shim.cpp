// Test-only interposer (LD_PRELOAD) that counts the file operations a program
// makes on its data files and makes one of them fail. Only descriptors of
// files whose name ends in ".DAT", and looking up such names (stat), are
// watched, so terminal I/O is neither counted nor touched.
//
// Environment:
//   FAULT_LOG      file that gets one line per watched operation, written at
//                  once: "<n> <operation>", plus " fail <kind>" for the one
//                  made to fail. Operations: open, open-create, stat, fstat,
//                  pread, pwrite, ftruncate, fdatasync, fsync, close, read,
//                  write.
//   FAULT_FAIL_AT  n of the operation to fail (1-based); unset: none fails.
//   FAULT_KIND     eio, enospc or enoent: the call does nothing and fails with
//                  that errno (close still releases the descriptor, as close
//                  does). enoent on an open makes a file that is there look
//                  missing, as one made right after the open would.
//                  short: a pwrite/write moves only part of its bytes and
//                  returns that count: where a pwrite overwrites bytes that it
//                  changes, it stops in the middle of the changed bytes, so
//                  a slot left half-written holds neither its old nor its new
//                  content; otherwise it moves half of them. A short write
//                  is no error by itself, so
//                  the program goes on with the rest; the next write on that
//                  descriptor then fails with ENOSPC, as it would on a full
//                  disk (logged as "fail enospc-after-short"). Later writes,
//                  such as putting back bytes that were overwritten, succeed:
//                  rewriting bytes already on the disk takes no new space.
//                  Other operations are not touched by this kind.
//   FAULT_LOCKS    unsupported: flock and fcntl record locks on data files fail
//                  with ENOLCK, as where the file system cannot lock. Neither
//                  counted nor logged.
//   FAULT_REPLACE_WITH  a file that, right after the first open of a data file
//                  succeeds, is renamed over that name: another program puts
//                  a new file under the name between that open and its lock.
//   FAULT_WATCH_DIRECTORIES  1: directories opened (O_DIRECTORY) are watched
//                  too: their open is "open-directory", their flush "fsync".
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
int __fxstat(int version, int fd, struct stat* buffer);
int __fxstat64(int version, int fd, struct stat64* buffer);
}

namespace {

enum class Kind { kNone, kEio, kEnospc, kEnoent, kShort };

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using PreadFn = ssize_t (*)(int, void*, size_t, off_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using ReadFn = ssize_t (*)(int, void*, size_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using FstatFn = int (*)(int, struct stat*);
using StatFn = int (*)(const char*, struct stat*);
using FxstatFn = int (*)(int, int, struct stat*);
using FtruncateFn = int (*)(int, off_t);
using CloseFn = int (*)(int);
using SyncFn = int (*)(int);
using FlockFn = int (*)(int, int);
using FcntlFn = int (*)(int, int, ...);

struct Real {
    OpenFn open, open64;
    OpenAtFn openat, openat64;
    PreadFn pread, pread64;
    PwriteFn pwrite, pwrite64;
    ReadFn read;
    WriteFn write;
    FstatFn fstat, fstat64;
    StatFn stat, stat64;
    FxstatFn fxstat, fxstat64;
    FtruncateFn ftruncate, ftruncate64;
    CloseFn close;
    SyncFn fdatasync, fsync;
    FlockFn flock;
    FcntlFn fcntl, fcntl64;
};

Real real;
bool ready = false;
int logFd = -1;
long failAt = 0;
Kind kind = Kind::kNone;
long operations = 0;
int continuationFd = -1;  // after a short write: the descriptor whose next write fails
bool locksUnsupported = false;
const char* replaceWith = nullptr;  // renamed over the first data file opened, once
bool watchDirectories = false;

constexpr int kMaxFd = 4096;
bool watched[kMaxFd];

template <typename Fn>
void Resolve(Fn& slot, const char* name) {
    slot = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

void Setup() {
    if (ready) return;
    Resolve(real.open, "open");
    Resolve(real.open64, "open64");
    Resolve(real.openat, "openat");
    Resolve(real.openat64, "openat64");
    Resolve(real.pread, "pread");
    Resolve(real.pread64, "pread64");
    Resolve(real.pwrite, "pwrite");
    Resolve(real.pwrite64, "pwrite64");
    Resolve(real.read, "read");
    Resolve(real.write, "write");
    Resolve(real.fstat, "fstat");
    Resolve(real.fstat64, "fstat64");
    Resolve(real.stat, "stat");
    Resolve(real.stat64, "stat64");
    Resolve(real.fxstat, "__fxstat");
    Resolve(real.fxstat64, "__fxstat64");
    Resolve(real.ftruncate, "ftruncate");
    Resolve(real.ftruncate64, "ftruncate64");
    Resolve(real.close, "close");
    Resolve(real.fdatasync, "fdatasync");
    Resolve(real.fsync, "fsync");
    Resolve(real.flock, "flock");
    Resolve(real.fcntl, "fcntl");
    Resolve(real.fcntl64, "fcntl64");
    if (real.fcntl64 == nullptr) real.fcntl64 = real.fcntl;
    ready = true;
    if (const char* locks = std::getenv("FAULT_LOCKS")) locksUnsupported = std::strcmp(locks, "unsupported") == 0;
    replaceWith = std::getenv("FAULT_REPLACE_WITH");
    if (const char* directories = std::getenv("FAULT_WATCH_DIRECTORIES"))
        watchDirectories = std::strcmp(directories, "1") == 0;
    if (const char* path = std::getenv("FAULT_LOG"))
        logFd = real.open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (const char* n = std::getenv("FAULT_FAIL_AT")) failAt = std::strtol(n, nullptr, 10);
    if (const char* k = std::getenv("FAULT_KIND")) {
        if (std::strcmp(k, "eio") == 0) kind = Kind::kEio;
        else if (std::strcmp(k, "enospc") == 0) kind = Kind::kEnospc;
        else if (std::strcmp(k, "enoent") == 0) kind = Kind::kEnoent;
        else if (std::strcmp(k, "short") == 0) kind = Kind::kShort;
    }
}

__attribute__((constructor)) void SetupEarly() { Setup(); }

bool IsDataFile(const char* path) {
    if (path == nullptr) return false;
    size_t length = std::strlen(path);
    return length >= 4 && std::strcmp(path + length - 4, ".DAT") == 0;
}

bool Watched(int fd) { return fd >= 0 && fd < kMaxFd && watched[fd]; }

void Log(long n, const char* operation, const char* failure) {
    if (logFd < 0) return;
    char line[96];
    int length = failure ? std::snprintf(line, sizeof line, "%ld %s fail %s\n", n, operation, failure)
                         : std::snprintf(line, sizeof line, "%ld %s\n", n, operation);
    if (length > 0) {
        ssize_t ignored = real.write(logFd, line, size_t(length));
        (void)ignored;
    }
}

// What to do with one watched operation.
enum class Action { kPass, kFail, kShorten };

struct Decision {
    Action action;
    int error;
};

Decision Decide(const char* operation, bool isWrite, int fd) {
    long n = ++operations;
    if (isWrite && fd >= 0 && fd == continuationFd) {
        continuationFd = -1;
        Log(n, operation, "enospc-after-short");
        return {Action::kFail, ENOSPC};
    }
    if (n == failAt) {
        switch (kind) {
            case Kind::kEio: Log(n, operation, "eio"); return {Action::kFail, EIO};
            case Kind::kEnospc: Log(n, operation, "enospc"); return {Action::kFail, ENOSPC};
            case Kind::kEnoent: Log(n, operation, "enoent"); return {Action::kFail, ENOENT};
            case Kind::kShort:
                if (isWrite) {
                    Log(n, operation, "short");
                    return {Action::kShorten, 0};
                }
                break;
            case Kind::kNone: break;
        }
    }
    Log(n, operation, nullptr);
    return {Action::kPass, 0};
}

int OpenCommon(int dirFd, const char* path, int flags, mode_t mode, bool at, bool large) {
    Setup();
    auto call = [&]() {
        if (at) return (large ? real.openat64 : real.openat)(dirFd, path, flags, mode);
        return (large ? real.open64 : real.open)(path, flags, mode);
    };
    const bool directory = watchDirectories && (flags & O_DIRECTORY) != 0;
    if (!IsDataFile(path) && !directory) return call();
    Decision d = Decide(directory ? "open-directory" : (flags & O_CREAT) ? "open-create" : "open", false, -1);
    if (d.action == Action::kFail) {
        errno = d.error;
        return -1;
    }
    int fd = call();
    if (fd >= 0 && fd < kMaxFd) watched[fd] = true;
    if (fd >= 0 && !directory && replaceWith != nullptr) {
        const char* from = replaceWith;
        replaceWith = nullptr;
        std::rename(from, path);
    }
    return fd;
}

template <typename Fn, typename... Args>
auto Guard(const char* operation, int fd, Fn fn, Args... args) -> decltype(fn(fd, args...)) {
    Setup();
    if (!Watched(fd)) return fn(fd, args...);
    Decision d = Decide(operation, false, fd);
    if (d.action == Action::kFail) {
        errno = d.error;
        return -1;
    }
    return fn(fd, args...);
}

// A look-up of a data file's name: counted, and failed when its turn comes.
int StatCommon(StatFn fn, const char* path, struct stat* buffer) {
    Setup();
    if (!IsDataFile(path)) return fn(path, buffer);
    Decision d = Decide("stat", false, -1);
    if (d.action == Action::kFail) {
        errno = d.error;
        return -1;
    }
    return fn(path, buffer);
}

// How many bytes a short write moves: a pwrite over existing bytes stops
// halfway between the first and the last byte it changes, so the first
// change lands and the last does not; any other write moves half.
size_t ShortCount(int fd, const void* bytes, size_t count, const off_t* offset) {
    size_t half = count / 2;
    if (offset == nullptr || count > 65536) return half;
    static unsigned char present[65536];
    ssize_t got = real.pread(fd, present, count, *offset);
    if (got <= 0) return half;
    const unsigned char* next = static_cast<const unsigned char*>(bytes);
    size_t first = size_t(got), last = 0;
    for (size_t i = 0; i < size_t(got); ++i) {
        if (present[i] == next[i]) continue;
        if (first == size_t(got)) first = i;
        last = i;
    }
    if (first >= last) return half;  // fewer than two changed bytes: no middle to stop in
    return (first + last + 1) / 2;
}

template <typename Fn, typename... Args>
ssize_t GuardWrite(const char* operation, int fd, const off_t* offset, Fn fn, const void* bytes, size_t count,
                   Args... args) {
    Setup();
    if (!Watched(fd)) return fn(fd, bytes, count, args...);
    Decision d = Decide(operation, true, fd);
    if (d.action == Action::kFail) {
        errno = d.error;
        return -1;
    }
    if (d.action == Action::kShorten) {
        if (count < 2) {
            errno = ENOSPC;  // nothing to split: the disk is simply full
            return -1;
        }
        continuationFd = fd;
        return fn(fd, bytes, ShortCount(fd, bytes, count, offset), args...);
    }
    return fn(fd, bytes, count, args...);
}

mode_t ModeArgument(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(arguments, int)) : 0;
}

bool IsLockCommand(int command) {
    return command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK || command == F_OFD_SETLKW;
}

int FcntlCommon(FcntlFn fn, int fd, int command, void* argument) {
    Setup();
    if (locksUnsupported && Watched(fd) && IsLockCommand(command)) {
        errno = ENOLCK;
        return -1;
    }
    return fn(fd, command, argument);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return OpenCommon(AT_FDCWD, path, flags, mode, false, false);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return OpenCommon(AT_FDCWD, path, flags, mode, false, true);
}

int openat(int dirFd, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return OpenCommon(dirFd, path, flags, mode, true, false);
}

int openat64(int dirFd, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return OpenCommon(dirFd, path, flags, mode, true, true);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    return Guard("pread", fd, [](int f, void* b, size_t c, off_t o) { return real.pread(f, b, c, o); }, buffer, count,
                 offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    return Guard("pread", fd, [](int f, void* b, size_t c, off64_t o) { return real.pread64(f, b, c, o); }, buffer,
                 count, offset);
}

ssize_t read(int fd, void* buffer, size_t count) {
    return Guard("read", fd, [](int f, void* b, size_t c) { return real.read(f, b, c); }, buffer, count);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
    return GuardWrite("pwrite", fd, &offset, [](int f, const void* b, size_t c, off_t o) { return real.pwrite(f, b, c, o); },
                      bytes, count, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t offset) {
    const off_t start = offset;
    return GuardWrite("pwrite", fd, &start,
                      [](int f, const void* b, size_t c, off64_t o) { return real.pwrite64(f, b, c, o); }, bytes,
                      count, offset);
}

ssize_t write(int fd, const void* bytes, size_t count) {
    return GuardWrite("write", fd, nullptr, [](int f, const void* b, size_t c) { return real.write(f, b, c); }, bytes, count);
}

int fstat(int fd, struct stat* buffer) {
    return Guard("fstat", fd, [](int f, struct stat* b) { return real.fstat(f, b); }, buffer);
}

int fstat64(int fd, struct stat64* buffer) {
    return Guard("fstat", fd, [](int f, struct stat64* b) { return real.fstat64(f, reinterpret_cast<struct stat*>(b)); },
                 buffer);
}

int __fxstat(int version, int fd, struct stat* buffer) {
    return Guard("fstat", fd, [version](int f, struct stat* b) { return real.fxstat(version, f, b); }, buffer);
}

int __fxstat64(int version, int fd, struct stat64* buffer) {
    return Guard("fstat", fd,
                 [version](int f, struct stat64* b) {
                     return real.fxstat64(version, f, reinterpret_cast<struct stat*>(b));
                 },
                 buffer);
}

int stat(const char* path, struct stat* buffer) { return StatCommon(real.stat, path, buffer); }

int stat64(const char* path, struct stat64* buffer) {
    return StatCommon(real.stat64, path, reinterpret_cast<struct stat*>(buffer));
}

int ftruncate(int fd, off_t length) {
    return Guard("ftruncate", fd, [](int f, off_t l) { return real.ftruncate(f, l); }, length);
}

int ftruncate64(int fd, off64_t length) {
    return Guard("ftruncate", fd, [](int f, off64_t l) { return real.ftruncate64(f, l); }, length);
}

int fdatasync(int fd) { return Guard("fdatasync", fd, [](int f) { return real.fdatasync(f); }); }

int fsync(int fd) { return Guard("fsync", fd, [](int f) { return real.fsync(f); }); }

int flock(int fd, int operation) {
    Setup();
    if (locksUnsupported && Watched(fd)) {
        errno = ENOLCK;
        return -1;
    }
    return real.flock(fd, operation);
}

int fcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);  // an int or a pointer, passed on as it came
    va_end(arguments);
    return FcntlCommon(real.fcntl, fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return FcntlCommon(real.fcntl64, fd, command, argument);
}

int close(int fd) {
    Setup();
    if (!Watched(fd)) return real.close(fd);
    watched[fd] = false;
    if (continuationFd == fd) continuationFd = -1;
    Decision d = Decide("close", false, fd);
    int result = real.close(fd);  // the descriptor is released even when close reports a failure
    if (d.action == Action::kFail) {
        errno = d.error;
        return -1;
    }
    return result;
}

}  // extern "C"
