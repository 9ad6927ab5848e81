#include "recfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file_ops.h"
#include "terminal.h"

uint16_t failureCode = 0;
ReadAheadHeld readAheadHeld = {kClosedFile, 0, 0};

namespace {

// Keeps a copy of the bytes a write is about to replace, so a write that
// fails part-way can put them back (slots are rewritten in place).
uint8_t replacedBytes[65536];

// Bytes read from the file: one slot at a time, or, while a RecordFile reads
// ahead, as much as this holds in one platform call, kept for the ReadSlot
// calls that follow until its read-ahead stops.
uint8_t readAhead[1 << 17];
int64_t readAheadLastRead = -1;  // where the slot read last in a pass over the file starts

void DropReadAhead(FileHandle handle) {
    if (readAheadHeld.handle == handle) readAheadHeld.handle = kClosedFile;
}

void Fail(uint16_t code) {
    if (code != 0) SetIoFailure(code);
}

// Opens (or creates) the name and finds the identity of the file it opened.
uint16_t OpenNamed(const char* name, bool create, FileHandle& handle, FileIdentity& identity) {
    uint16_t code = create ? FileCreate(name, handle) : FileOpenExisting(name, handle);
    if (code != 0) return code;
    code = FileIdentityOf(handle, identity);
    if (code != 0) {
        FileClose(handle);
        handle = kClosedFile;
    }
    return code;
}

void OpenWith(RecordFile& file, const char* name, uint16_t slotSize, bool create) {
    file.isOpen = false;
    file.handle = kClosedFile;
    file.slotSize = slotSize;
    file.position = 0;
    file.readingAhead = false;
    file.lengthSeen = -1;
    file.keepsLength = false;
    file.shownStart = -1;
    // The name is looked up again later (FollowName): it must be kept whole.
    if (std::snprintf(file.name, sizeof file.name, "%s", name) >= int(sizeof file.name)) {
        file.name[0] = '\0';
        Fail(kAccessDenied);
        return;
    }
    FileHandle handle;
    uint16_t code = OpenNamed(name, create, handle, file.identity);
    if (code != 0) {
        Fail(code);
        return;
    }
    DropReadAhead(handle);
    file.handle = handle;
    file.isOpen = true;
}

// Keeps the bytes of the slot just read as the record shown from it.
void KeepShown(RecordFile& file, int64_t start, const void* bytes) {
    if (file.slotSize > kShownSlotCapacity) {
        file.shownStart = -1;
        return;
    }
    std::memcpy(file.shown, bytes, file.slotSize);
    file.shownStart = start;
}

}  // namespace

void OpenExisting(RecordFile& file, const char* name, uint16_t slotSize) { OpenWith(file, name, slotSize, false); }

void Create(RecordFile& file, const char* name, uint16_t slotSize) { OpenWith(file, name, slotSize, true); }

bool AtEndAskingLength(RecordFile& file) {
    if (!file.isOpen) {
        SetIoFailure(kFileNotOpen);
        return true;
    }
    int64_t length = file.lengthSeen;
    if (!file.readingAhead || length < 0) {
        uint16_t code = FileLength(file.handle, length);
        if (code != 0) {
            Fail(code);
            return true;
        }
        if (file.readingAhead) file.lengthSeen = length;
    }
    return file.position >= length;
}

namespace {

// The bytes of the slot at the position, read or read ahead, and the
// position moved past it; null, with the failure set, when it cannot be read
// whole.
const uint8_t* SlotBytes(RecordFile& file) {
    if (!file.isOpen) {
        SetIoFailure(kFileNotOpen);
        return nullptr;
    }
    const int64_t size = file.slotSize;
    const int64_t start = file.position;
    if (!SlotHeldAhead(file)) {
        // One slot, or while reading ahead as much as the buffer holds.
        readAheadHeld.handle = kClosedFile;
        int64_t moved = 0;
        uint16_t code =
            FileReadAt(file.handle, readAhead, file.readingAhead ? int64_t(sizeof readAhead) : size, start, moved);
        if (code != 0) {
            Fail(code);
            return nullptr;
        }
        if (moved < size) {
            SetIoFailure(kShortRead);  // the file ended inside or before the slot
            file.position += moved;
            file.shownStart = -1;
            return nullptr;
        }
        readAheadHeld.start = start;
        readAheadHeld.end = start + moved;
        if (file.readingAhead) readAheadHeld.handle = file.handle;
    }
    file.position += size;
    return readAhead + (start - readAheadHeld.start);
}

}  // namespace

void ReadSlot(RecordFile& file, void* buffer) {
    const int64_t start = file.position;
    const uint8_t* bytes = SlotBytes(file);
    if (bytes == nullptr) return;
    std::memcpy(buffer, bytes, file.slotSize);
    if (file.readingAhead) {
        // The slot read last is kept as shown at the end of the pass: a copy
        // of every slot would cost the pass about as much as reading the file.
        file.shownStart = -1;
        readAheadLastRead = start;
    } else {
        KeepShown(file, start, buffer);
    }
}

void SkipSlotReading(RecordFile& file) { SlotBytes(file); }

bool FollowName(RecordFile& file) {
    if (!file.isOpen) {
        SetIoFailure(kFileNotOpen);
        return false;
    }
    bool same = false;
    uint16_t code = FileNamesIdentity(file.name, file.identity, same);
    if (code != 0 || same) {
        Fail(code);
        return false;
    }
    // Another file under the name, or none: take what the name names now.
    FileHandle handle;
    FileIdentity identity;
    code = OpenNamed(file.name, false, handle, identity);
    if (code != 0) {
        Fail(code);
        return false;
    }
    DropReadAhead(file.handle);
    FileClose(file.handle);  // a file nobody can name any more: how its close goes matters to nobody
    file.handle = handle;
    file.identity = identity;
    file.lengthSeen = -1;
    return true;
}

namespace {

// Whether the slot at `start`, of which `overlap` bytes (in replacedBytes)
// lie in the file now, still holds what it was shown from: the slot as read
// last, or, for a slot not read, no slot at all. When it does not, an edit
// fails with kRecordChanged, and an unedited record is left as the other
// program made it, known as it is now, the position moved on as after a write.
bool SlotAsShown(RecordFile& file, int64_t start, int64_t overlap, bool edited) {
    const int64_t size = file.slotSize;
    if (size > kShownSlotCapacity) {
        SetIoFailure(kGeneralFailure);  // no copy of such a slot is kept to compare with
        return false;
    }
    const bool unchanged = file.shownStart == start
                               ? overlap == size && std::memcmp(replacedBytes, file.shown, size_t(size)) == 0
                               : overlap == 0;
    if (unchanged) return true;
    if (edited) {
        SetIoFailure(kRecordChanged);
        return false;
    }
    if (overlap == size) KeepShown(file, start, replacedBytes);
    else file.shownStart = -1;
    file.position += size;
    return false;
}

// WriteSlot, and with `guarded` WriteShownSlot.
void WriteAt(RecordFile& file, const void* buffer, bool guarded, bool edited) {
    if (!file.isOpen) {
        SetIoFailure(kFileNotOpen);
        return;
    }
    int64_t formerLength = 0;
    uint16_t code = FileLength(file.handle, formerLength);
    if (code != 0) {
        Fail(code == kReadFault ? kWriteFault : code);
        return;
    }
    DropReadAhead(file.handle);
    const int64_t start = file.position;
    const int64_t size = file.slotSize;

    // Save the bytes this slot overwrites inside the file as it is now.
    int64_t overlap = formerLength > start ? formerLength - start : 0;
    if (overlap > size) overlap = size;
    int64_t moved = 0;
    if (overlap > 0) {
        code = FileReadAt(file.handle, replacedBytes, overlap, start, moved);
        if (code != 0 || moved < overlap) {
            Fail(code != 0 ? code : kReadFault);
            return;
        }
    }

    if (guarded && !SlotAsShown(file, start, overlap, edited)) return;
    if (file.keepsLength && start + size > formerLength) {
        SetIoFailure(kShortRead);
        return;
    }

    code = FileWriteAt(file.handle, buffer, size, start, moved);
    if (code == 0 && moved == size) {
        file.position += size;
        KeepShown(file, start, buffer);
        // On the device before the editor goes on: a slot written is kept
        // even if the machine stops right after.
        Fail(FileFlush(file.handle));
        return;
    }
    // Failed part-way: leave no partial slot behind. Put back what was
    // overwritten and cut off what this write added beyond the old end.
    int64_t ignored;
    if (moved > 0 && overlap > 0) FileWriteAt(file.handle, replacedBytes, overlap < moved ? overlap : moved, start, ignored);
    if (start + moved > formerLength) FileTruncate(file.handle, formerLength);
    Fail(code != 0 ? code : kShortWrite);
}

}  // namespace

void WriteSlot(RecordFile& file, const void* buffer) { WriteAt(file, buffer, false, false); }

void WriteShownSlot(RecordFile& file, const void* buffer, bool edited) { WriteAt(file, buffer, true, edited); }

void KeepLength(RecordFile& file) { file.keepsLength = true; }

void Close(RecordFile& file) {
    if (!file.isOpen) return;
    file.isOpen = false;
    file.readingAhead = false;
    FileHandle handle = file.handle;
    DropReadAhead(handle);
    file.handle = kClosedFile;
    Fail(FileClose(handle));
}

void StartReadAhead(RecordFile& file) {
    file.readingAhead = true;
    file.lengthSeen = -1;
    readAheadLastRead = -1;
}

void StopReadAhead(RecordFile& file) {
    file.readingAhead = false;
    file.lengthSeen = -1;
    if (!file.isOpen) return;
    const int64_t last = readAheadLastRead;
    if (readAheadHeld.handle == file.handle && last >= readAheadHeld.start && last + file.slotSize <= readAheadHeld.end)
        KeepShown(file, last, readAhead + (last - readAheadHeld.start));
    readAheadLastRead = -1;
    DropReadAhead(file.handle);
}

void SetIoFailure(uint16_t code) { failureCode = code; }

uint16_t IoResult() {
    uint16_t code = failureCode;
    failureCode = 0;
    return code;
}

void EndWithIoFailure(const char* place) {
    uint16_t code = failureCode;
    TerminalRestore();
    char report[160];
    int length = std::snprintf(report, sizeof report, "Runtime error %03u at %s.\r\n", unsigned(code), place);
    if (length > int(sizeof report) - 1) length = int(sizeof report) - 1;
    TerminalWriteAll(report, length);
    std::exit(code);
}
