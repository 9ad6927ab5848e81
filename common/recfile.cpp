#include "recfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "terminal.h"

namespace {

uint16_t failureCode = 0;

// Keeps a copy of the bytes a write is about to replace, so a write that
// fails part-way can put them back (slots are rewritten in place).
uint8_t replacedBytes[65536];

// Bytes read ahead of the position in one platform call, so that reading a
// file slot after slot costs about what reading its bytes once does. A write
// to the file updates the bytes it covers; a failed write or closing the
// file drops them.
uint8_t readAhead[1 << 17];
int readAheadHandle = -1;
int64_t readAheadStart = 0;
int64_t readAheadCount = 0;

void DropReadAhead(int handle) {
    if (readAheadHandle == handle) readAheadHandle = -1;
}

// Puts bytes just written into the read-ahead where it holds their place.
void UpdateReadAhead(int handle, const uint8_t* bytes, int64_t start, int64_t count) {
    if (readAheadHandle != handle) return;
    int64_t from = start > readAheadStart ? start : readAheadStart;
    int64_t to = start + count < readAheadStart + readAheadCount ? start + count : readAheadStart + readAheadCount;
    if (from < to) std::memcpy(readAhead + (from - readAheadStart), bytes + (from - start), size_t(to - from));
}

void Fail(int error, bool writing) { SetIoFailure(FailureCodeFor(error, writing)); }

void OpenWith(RecordFile& file, const char* name, uint16_t slotSize, int flags) {
    file.isOpen = false;
    file.handle = -1;
    file.slotSize = slotSize;
    file.position = 0;
    std::snprintf(file.name, sizeof file.name, "%s", name);
    int handle;
    do {
        handle = open(name, flags | O_CLOEXEC, 0666);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) {
        Fail(errno, (flags & O_CREAT) != 0);
        return;
    }
    struct stat status;
    if (fstat(handle, &status) != 0) {
        Fail(errno, false);
        close(handle);
        return;
    }
    DropReadAhead(handle);
    file.handle = handle;
    file.length = status.st_size;
    file.isOpen = true;
}

// pread/pwrite until count bytes are moved, the file ends or a call fails.
// Returns the bytes moved; *error is 0 or the errno of the failing call.
int64_t MoveBytes(bool writing, int handle, uint8_t* bytes, int64_t count, int64_t offset, int* error) {
    int64_t moved = 0;
    *error = 0;
    while (moved < count) {
        ssize_t step = writing ? pwrite(handle, bytes + moved, size_t(count - moved), off_t(offset + moved))
                               : pread(handle, bytes + moved, size_t(count - moved), off_t(offset + moved));
        if (step < 0) {
            if (errno == EINTR) continue;
            *error = errno;
            break;
        }
        if (step == 0) break;
        moved += step;
    }
    return moved;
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

void OpenExisting(RecordFile& file, const char* name, uint16_t slotSize) {
    OpenWith(file, name, slotSize, O_RDWR);
}

void Create(RecordFile& file, const char* name, uint16_t slotSize) {
    OpenWith(file, name, slotSize, O_RDWR | O_CREAT | O_TRUNC);
}

void SeekSlot(RecordFile& file, int32_t slot) { file.position = int64_t(slot) * file.slotSize; }

bool AtEnd(RecordFile& file) {
    if (!file.isOpen) {
        SetIoFailure(kFileNotOpen);
        return true;
    }
    return file.position >= file.length;
}

void ReadSlot(RecordFile& file, void* buffer) {
    if (!file.isOpen) {
        SetIoFailure(kFileNotOpen);
        return;
    }
    const int64_t size = file.slotSize;
    const int64_t start = file.position;
    bool held = readAheadHandle == file.handle && start >= readAheadStart &&
                start + size <= readAheadStart + readAheadCount;
    if (!held) {
        // Read ahead from the position: as much as one call gives, at least a slot.
        readAheadHandle = -1;
        int64_t moved = 0;
        while (moved < size) {
            ssize_t step = pread(file.handle, readAhead + moved, sizeof readAhead - size_t(moved), off_t(start + moved));
            if (step < 0 && errno == EINTR) continue;
            if (step < 0) {
                Fail(errno, false);
                return;
            }
            if (step == 0) {
                SetIoFailure(kShortRead);  // the file ended inside or before the slot
                file.position += moved;
                return;
            }
            moved += step;
        }
        readAheadHandle = file.handle;
        readAheadStart = start;
        readAheadCount = moved;
    }
    std::memcpy(buffer, readAhead + (start - readAheadStart), size_t(size));
    file.position += size;
}

void WriteSlot(RecordFile& file, const void* buffer) {
    if (!file.isOpen) {
        SetIoFailure(kFileNotOpen);
        return;
    }
    struct stat status;
    if (fstat(file.handle, &status) != 0) {
        Fail(errno, true);
        return;
    }
    const int64_t formerLength = status.st_size;
    const int64_t start = file.position;
    const int64_t size = file.slotSize;
    file.length = formerLength;

    // Save the bytes this slot overwrites inside the file as it is now.
    int64_t overlap = formerLength > start ? formerLength - start : 0;
    if (overlap > size) overlap = size;
    int error;
    if (overlap > 0 && MoveBytes(false, file.handle, replacedBytes, overlap, start, &error) < overlap) {
        Fail(error == 0 ? EIO : error, false);
        return;
    }

    int64_t moved = MoveBytes(true, file.handle, static_cast<uint8_t*>(const_cast<void*>(buffer)), size, start, &error);
    if (moved == size) {
        file.position += size;
        if (file.length < start + size) file.length = start + size;
        UpdateReadAhead(file.handle, static_cast<const uint8_t*>(buffer), start, size);
        return;
    }
    DropReadAhead(file.handle);
    // Failed part-way: leave no partial slot behind. Put back what was
    // overwritten and cut off what this write added beyond the old end.
    int ignored;
    if (moved > 0 && overlap > 0) MoveBytes(true, file.handle, replacedBytes, overlap < moved ? overlap : moved, start, &ignored);
    if (start + moved > formerLength) {
        int result;
        do {
            result = ftruncate(file.handle, off_t(formerLength));
        } while (result != 0 && errno == EINTR);
        if (result != 0) file.length = start + moved;
    }
    if (error == 0) error = ENOSPC;  // a write that moved nothing and gave no reason
    Fail(error, true);
}

void Close(RecordFile& file) {
    if (!file.isOpen) return;
    file.isOpen = false;
    int handle = file.handle;
    DropReadAhead(handle);
    file.handle = -1;
    if (close(handle) != 0) Fail(errno, true);
}

void SetIoFailure(uint16_t code) { failureCode = code; }

uint16_t IoResult() {
    uint16_t code = failureCode;
    failureCode = 0;
    return code;
}

void CheckIo(const char* place) {
    if (failureCode == 0) return;
    uint16_t code = failureCode;
    TerminalRestore();
    char report[160];
    int length = std::snprintf(report, sizeof report, "Runtime error %03u at %s.\r\n", unsigned(code), place);
    if (length > int(sizeof report) - 1) length = int(sizeof report) - 1;
    TerminalWriteAll(report, length);
    std::exit(code);
}
