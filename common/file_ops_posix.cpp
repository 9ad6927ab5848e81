// File operations on POSIX: descriptors, pread/pwrite at offsets, errno
// mapped to failure codes.
#include "file_ops.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "failure_codes.h"

namespace {

// Tries an open, its lock and its identity check this many times when the
// name keeps naming another file than the one just locked.
constexpr int kOpenTries = 8;

// Tries FileKeepOthersOut's lease this many times, a millisecond apart, while
// another program has the file open (one that opens, writes and closes it in
// a loop holds it much of the time).
constexpr int kLeaseTries = 20;

// A lock that the file system cannot give: the file is then used without it.
bool LockUnsupported(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// Removes `name` if it still names the file open as `descriptor`, which this
// process has just created: a create that fails leaves nothing behind.
void RemoveCreated(const char* name, int descriptor) {
    bool same = false;
    if (FileNamesHandle(name, descriptor, same) == 0 && same) unlink(name);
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
        if (code == 0) code = FileNamesHandle(name, descriptor, same);
        if (code == 0 && creating && same) code = DirectoryFlush(name);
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

bool FileKeepOthersOut(FileHandle handle) {
    const int descriptor = int(handle);
    // A lease's break is told by SIGIO unless another signal is named, and
    // SIGIO would end the program: SIGURG is named, which is ignored by
    // default and handled by nothing here.
    if (fcntl(descriptor, F_SETSIG, SIGURG) != 0) return false;
    // A program that is opening the file or cutting it right now keeps the
    // lease out for a moment: tried again a millisecond later.
    for (int attempt = 1;; ++attempt) {
        if (fcntl(descriptor, F_SETLEASE, F_WRLCK) == 0) return true;
        if (errno != EAGAIN || attempt == kLeaseTries) return false;
        FilePause(1);
    }
}

void FileLetOthersIn(FileHandle handle) { fcntl(int(handle), F_SETLEASE, F_UNLCK); }

uint16_t FileWrittenAt(FileHandle handle, int64_t& milliseconds) {
    struct stat status;
    if (fstat(int(handle), &status) != 0) return FailureCodeFor(errno, false);
    milliseconds = int64_t(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
    return 0;
}

int64_t FileClockNow() {
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void FilePause(int milliseconds) {
    struct timespec pause = {milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

uint16_t FileClose(FileHandle handle) { return close(int(handle)) == 0 ? 0 : FailureCodeFor(errno, true); }

uint16_t FileFlush(FileHandle handle) {
    int result;
    do {
        result = fdatasync(int(handle));
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : FailureCodeFor(errno, true);
}

uint16_t FileNamesHandle(const char* name, FileHandle handle, bool& same) {
    same = false;
    FileIdentity opened;
    uint16_t code = FileIdentityOf(handle, opened);
    if (code == 0) code = FileNamesIdentity(name, opened, same);
    return code;
}

uint16_t DirectoryFlush(const char* name) {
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
