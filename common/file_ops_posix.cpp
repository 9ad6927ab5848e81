// File operations on POSIX: descriptors, pread/pwrite at offsets, errno
// mapped to failure codes.
#include "file_ops.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "failure_codes.h"

namespace {

// Tries an open, its lock and its identity check this many times when the
// name keeps naming another file than the one just locked.
constexpr int kOpenTries = 8;

// A lock that the file system cannot give: the file is then used without it.
bool LockUnsupported(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// Whether `name` still names the file open as `descriptor`: it was not
// renamed away or replaced by another file since it was opened. A failure to
// tell is returned, not taken for a no.
uint16_t NameStillNamesFile(const char* name, int descriptor, bool& same) {
    same = false;
    FileIdentity opened;
    uint16_t code = FileIdentityOf(descriptor, opened);
    if (code == 0) code = FileNamesIdentity(name, opened, same);
    return code;
}

// Removes `name` if it still names the file open as `descriptor`, which this
// process has just created: a create that fails leaves nothing behind.
void RemoveCreated(const char* name, int descriptor) {
    bool same = false;
    if (NameStillNamesFile(name, descriptor, same) == 0 && same) unlink(name);
}

// Makes a new name in the directory of `name` survive a crash of the machine.
uint16_t FlushDirectoryOf(const char* name) {
    char directory[4096];
    const char* slash = std::strrchr(name, '/');
    if (slash == nullptr) {
        std::snprintf(directory, sizeof directory, ".");
    } else if (slash == name) {
        std::snprintf(directory, sizeof directory, "/");
    } else {
        int length = int(slash - name);
        if (length >= int(sizeof directory)) return 0;  // longer than any path the system takes
        std::snprintf(directory, sizeof directory, "%.*s", length, name);
    }
    int descriptor;
    do {
        descriptor = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return 0;  // a directory that cannot be read cannot be flushed either
    int result;
    do {
        result = fsync(descriptor);
    } while (result != 0 && errno == EINTR);
    int error = errno;
    close(descriptor);
    // Some file systems cannot flush a directory; only a failure of the device counts.
    if (result != 0 && error == EIO) return kWriteFault;
    return 0;
}

// `exists` tells that an exclusive create found the name taken.
uint16_t OpenWith(const char* name, int flags, FileHandle& handle, bool& exists) {
    handle = kClosedFile;
    exists = false;
    const bool creating = (flags & O_CREAT) != 0;
    for (int attempt = 0; attempt < kOpenTries; ++attempt) {
        int descriptor;
        do {
            descriptor = open(name, flags | O_CLOEXEC, 0666);
        } while (descriptor < 0 && errno == EINTR);
        if (descriptor < 0) {
            exists = errno == EEXIST;
            return FailureCodeFor(errno, creating);
        }
        // One program per data file: the lock is held until the descriptor
        // closes (which the end of the process does too).
        uint16_t code = FileLock(descriptor);
        // Locked, the file must still be the one the name names: another
        // program may have put a new file under the name in between (as an
        // import does), and this one would then be a deleted file. When that
        // cannot be told, the open fails.
        bool same = false;
        if (code == 0) code = NameStillNamesFile(name, descriptor, same);
        if (code == 0 && creating && same) code = FlushDirectoryOf(name);
        if (code != 0) {
            // A new file that another program has locked already is theirs now.
            if (creating && code != kAccessDenied) RemoveCreated(name, descriptor);
            close(descriptor);
            return code;
        }
        if (same) {
            handle = descriptor;
            return 0;
        }
        close(descriptor);
        if (creating) {  // what was made is no longer under the name: open what is there now
            exists = true;
            return kAccessDenied;
        }
    }
    return kAccessDenied;  // the name keeps changing under us: as if another held it
}

uint16_t Move(bool writing, FileHandle handle, uint8_t* bytes, int64_t count, int64_t offset, int64_t& moved) {
    const int descriptor = int(handle);
    moved = 0;
    while (moved < count) {
        ssize_t step = writing ? pwrite(descriptor, bytes + moved, size_t(count - moved), off_t(offset + moved))
                               : pread(descriptor, bytes + moved, size_t(count - moved), off_t(offset + moved));
        if (step < 0) {
            if (errno == EINTR) continue;
            return FailureCodeFor(errno, writing);
        }
        if (step == 0) return writing ? kShortWrite : 0;
        moved += step;
    }
    return 0;
}

}  // namespace

uint16_t FileLock(FileHandle handle) {
    const int descriptor = int(handle);
    int locked;
    do {
        locked = flock(descriptor, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && !LockUnsupported(errno))
        return errno == EWOULDBLOCK ? kAccessDenied : FailureCodeFor(errno, false);
    // A record lock on the whole file as well, owned by this open file (not
    // by the process), so that programs that lock with fcntl or lockf are
    // kept out too and keep us out.
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;
    do {
        locked = fcntl(descriptor, F_OFD_SETLK, &whole);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && !LockUnsupported(errno))
        return errno == EAGAIN || errno == EACCES ? kAccessDenied : FailureCodeFor(errno, false);
    return 0;
}

uint16_t FailureCodeFor(int error, bool writing) {
    switch (error) {
        case ENOENT: return kNoSuchFile;
        case EMFILE:
        case ENFILE: return kNoFileHandle;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ENOTDIR:
        case ETXTBSY:
        case ELOOP:
        case ENAMETOOLONG: return kAccessDenied;
        case ENOSPC:
        case EFBIG:
        case EDQUOT: return kShortWrite;
        case EROFS: return kWriteProtected;
        case ENXIO:
        case ENODEV: return kNotReady;
        case ESPIPE: return kSeekError;
        case EIO: return writing ? kWriteFault : kReadFault;
        default: return kGeneralFailure;
    }
}

uint16_t FileOpenExisting(const char* name, FileHandle& handle) {
    bool exists;
    return OpenWith(name, O_RDWR, handle, exists);
}

uint16_t FileCreate(const char* name, FileHandle& handle) {
    // O_EXCL makes a new file or fails, and does not follow a symbolic link.
    bool exists;
    uint16_t code = OpenWith(name, O_RDWR | O_CREAT | O_EXCL, handle, exists);
    if (!exists) return code;
    // The name is there after all: open what it names, never cutting it. A
    // name there that names no file (a link to a missing one) is refused.
    code = FileOpenExisting(name, handle);
    return code == kNoSuchFile ? kAccessDenied : code;
}

uint16_t FileOpenForReading(const char* name, FileHandle& handle) {
    handle = kClosedFile;
    int descriptor;
    do {
        descriptor = open(name, O_RDONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return FailureCodeFor(errno, false);
    handle = descriptor;
    return 0;
}

uint16_t FileIdentityOf(FileHandle handle, FileIdentity& identity) {
    struct stat status;
    if (fstat(int(handle), &status) != 0) return FailureCodeFor(errno, false);
    identity.volume = uint64_t(status.st_dev);
    identity.file = uint64_t(status.st_ino);
    return 0;
}

uint16_t FileNamesIdentity(const char* name, const FileIdentity& identity, bool& same) {
    same = false;
    struct stat named;
    if (stat(name, &named) != 0) return errno == ENOENT ? 0 : FailureCodeFor(errno, false);
    same = uint64_t(named.st_dev) == identity.volume && uint64_t(named.st_ino) == identity.file;
    return 0;
}

uint16_t FileLength(FileHandle handle, int64_t& length) {
    struct stat status;
    if (fstat(int(handle), &status) != 0) return FailureCodeFor(errno, false);
    length = status.st_size;
    return 0;
}

uint16_t FileReadAt(FileHandle handle, void* bytes, int64_t count, int64_t offset, int64_t& moved) {
    return Move(false, handle, static_cast<uint8_t*>(bytes), count, offset, moved);
}

uint16_t FileWriteAt(FileHandle handle, const void* bytes, int64_t count, int64_t offset, int64_t& moved) {
    return Move(true, handle, static_cast<uint8_t*>(const_cast<void*>(bytes)), count, offset, moved);
}

uint16_t FileTruncate(FileHandle handle, int64_t length) {
    int result;
    do {
        result = ftruncate(int(handle), off_t(length));
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : FailureCodeFor(errno, true);
}

uint16_t FileClose(FileHandle handle) { return close(int(handle)) == 0 ? 0 : FailureCodeFor(errno, true); }

uint16_t FileFlush(FileHandle handle) {
    int result;
    do {
        result = fdatasync(int(handle));
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : FailureCodeFor(errno, true);
}

uint16_t FileReplace(const char* from, const char* to) {
    return std::rename(from, to) == 0 ? 0 : FailureCodeFor(errno, true);
}

uint16_t FileRemove(const char* name) { return unlink(name) == 0 ? 0 : FailureCodeFor(errno, true); }

// POSIX streams carry bytes already, and arguments come as the bytes given.
void StandardStreamsAsBytes() {}

void ArgumentsAsUtf8(int&, char**&) {}

// ------------------------------------------------ datfile's streams and replacements

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

uint16_t FileCreateUnique(std::string& name, FileHandle& handle) {
    handle = kClosedFile;
    std::vector<char> pattern(name.begin(), name.end());
    const char suffix[] = "-XXXXXX";
    pattern.insert(pattern.end(), suffix, suffix + sizeof suffix);  // with its zero
    int descriptor;
    do {
        descriptor = mkostemp(pattern.data(), O_CLOEXEC);  // O_EXCL: never through a link
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return FailureCodeFor(errno, true);
    name = pattern.data();
    handle = descriptor;
    return 0;
}

uint16_t FileKeepModeAndOwner(FileHandle from, FileHandle to) {
    struct stat status;
    if (fstat(int(from), &status) != 0) return FailureCodeFor(errno, false);
    // The owner first: a change of owner may clear the set-id bits.
    if (fchown(int(to), status.st_uid, status.st_gid) != 0 && fchown(int(to), uid_t(-1), status.st_gid) != 0) {
        // Not allowed (not root, not in the group): the new file stays ours.
    }
    return fchmod(int(to), status.st_mode & 07777) == 0 ? 0 : FailureCodeFor(errno, true);
}

uint16_t FileLinkCount(FileHandle handle, int64_t& links) {
    struct stat status;
    if (fstat(int(handle), &status) != 0) return FailureCodeFor(errno, false);
    links = int64_t(status.st_nlink);
    return 0;
}

uint16_t FileNamesHandle(const char* name, FileHandle handle, bool& same) {
    struct stat open, named;
    if (fstat(int(handle), &open) != 0) return FailureCodeFor(errno, false);
    if (stat(name, &named) != 0) {
        if (errno != ENOENT) return FailureCodeFor(errno, false);
        same = false;
        return 0;
    }
    same = open.st_dev == named.st_dev && open.st_ino == named.st_ino;
    return 0;
}

uint16_t FileReplaceHeld(const char* from, const char* to, FileHandle& held) {
    const uint16_t code = std::rename(from, to) == 0 ? 0 : FailureCodeFor(errno, true);
    if (held != kClosedFile) close(int(held));
    held = kClosedFile;
    return code;
}

uint16_t DirectoryFlush(const char* directory) {
    int descriptor;
    do {
        descriptor = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return FailureCodeFor(errno, false);
    int result;
    do {
        result = fsync(descriptor);
    } while (result != 0 && errno == EINTR);
    const int error = errno;
    close(descriptor);
    // Some file systems cannot flush a directory: nothing more to do there.
    if (result != 0 && error != EINVAL && error != ENOTSUP) return FailureCodeFor(error, true);
    return 0;
}

uint16_t DirectoryCreate(const char* name) { return mkdir(name, 0777) == 0 ? 0 : FailureCodeFor(errno, true); }

std::string LinkFollowed(const std::string& name) {
    std::string path = name;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::vector<char> target(size_t(status.st_size > 0 ? status.st_size : 255) + 2);
        const ssize_t length = readlink(path.c_str(), target.data(), target.size() - 1);
        if (length < 0 || size_t(length) >= target.size() - 1) return path;
        const std::string link(target.data(), size_t(length));
        const size_t slash = path.find_last_of('/');
        path = link[0] == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
    }
    return path;  // a loop: opening it fails, as it should
}

void IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
char removedFirst[4096];
char removedSecond[4096];
volatile sig_atomic_t removalNames = 0;  // how many of the two are set
bool handlersSet = false;

void RemoveAndEnd(int signalNumber) {
    if (removalNames > 0) unlink(removedFirst);
    if (removalNames > 1) unlink(removedSecond);
    // The handler was reset to the default on entry: raised again, the signal
    // ends the process once this returns.
    raise(signalNumber);
}

bool CopyName(char* into, const char* name) {
    const size_t length = std::strlen(name);
    if (length >= sizeof removedFirst) return false;
    std::memcpy(into, name, length + 1);
    return true;
}

}  // namespace

void HoldEndingSignals(bool hold) {
    sigset_t set;
    sigemptyset(&set);
    for (int number : kEndingSignals) sigaddset(&set, number);
    sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

void RemoveOnEndingSignal(const char* first, const char* second) {
    HoldEndingSignals(true);
    removalNames = 0;
    if (first != nullptr && CopyName(removedFirst, first)) {
        removalNames = 1;
        if (second != nullptr && CopyName(removedSecond, second)) removalNames = 2;
    }
    if (!handlersSet && removalNames > 0) {
        for (int number : kEndingSignals) {
            struct sigaction old;
            sigaction(number, nullptr, &old);
            if (old.sa_handler == SIG_IGN) continue;  // ignored as the process started: stays so
            struct sigaction action = {};
            action.sa_handler = RemoveAndEnd;
            action.sa_flags = SA_RESETHAND;
            sigemptyset(&action.sa_mask);
            for (int other : kEndingSignals) sigaddset(&action.sa_mask, other);
            sigaction(number, &action, nullptr);
        }
        handlersSet = true;
    }
    HoldEndingSignals(false);
}

FileHandle StandardInputHandle() { return STDIN_FILENO; }

uint16_t FileReadNext(FileHandle handle, void* bytes, int64_t count, int64_t& moved) {
    moved = 0;
    auto* into = static_cast<uint8_t*>(bytes);
    while (moved < count) {
        const ssize_t step = read(int(handle), into + moved, size_t(count - moved));
        if (step < 0) {
            if (errno == EINTR) continue;
            return FailureCodeFor(errno, false);
        }
        if (step == 0) break;
        moved += step;
    }
    return 0;
}

uint16_t FileRewind(FileHandle handle) {
    return lseek(int(handle), 0, SEEK_SET) == 0 ? 0 : FailureCodeFor(errno, false);
}

std::string NativePath(std::string path) { return path; }

char PathSeparator() { return '/'; }
