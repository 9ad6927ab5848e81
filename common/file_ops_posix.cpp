// File operations on POSIX: descriptors, pread/pwrite at offsets, errno
// mapped to failure codes.
#include "file_ops.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "recfile.h"

namespace {

// `exists` tells that an exclusive create found the name taken.
uint16_t OpenWith(const char* name, int flags, FileHandle& handle, bool& exists) {
    handle = kClosedFile;
    exists = false;
    int descriptor;
    do {
        descriptor = open(name, flags | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        exists = errno == EEXIST;
        return FailureCodeFor(errno, (flags & O_CREAT) != 0);
    }
    // One program per data file: an exclusive lock, held until the descriptor
    // closes (which the end of the process does too). A file that another
    // holds is access denied.
    int locked;
    do {
        locked = flock(descriptor, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        int error = errno;
        close(descriptor);
        return error == EWOULDBLOCK ? kAccessDenied : FailureCodeFor(error, false);
    }
    handle = descriptor;
    return 0;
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
