#include "recfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cp437.h"
#include "file_ops.h"
#include "terminal.h"

uint16_t failureCode = 0;
ReadAheadHeld readAheadHeld = {kClosedFile, 0, 0};
void (*writeUnsavedRecord)() = nullptr;

namespace {

// Looks at a file that another program is still writing or replacing: this
// far apart, up to this many times (about two seconds in all).
constexpr int kLookPauseMs = 5;
constexpr int kLooks = 400;
// A new file under the name written this long after an edit's write (or
// earlier than it, by more than the clocks' grain) did not race it.
constexpr int64_t kRaceWindowMs = 5000;
constexpr int64_t kRaceSlackMs = 1000;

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
    file.cutMet = false;
    file.keepsLength = false;
    file.shownStart = -1;
    file.length = -1;
    file.lastWrite.start = -1;
    file.lastWrite.lost = false;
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
            file.cutMet = file.readingAhead && file.lengthSeen >= start + size;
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

namespace {

// Whether a new file under the name looks written: not shorter than the file
// held, and of the same length at two looks a pause apart. A length that
// cannot be found is left to the operations that follow to report.
bool LooksWritten(FileHandle held, FileHandle fresh) {
    int64_t heldLength = 0;
    int64_t freshLength = 0;
    if (FileLength(held, heldLength) != 0 || FileLength(fresh, freshLength) != 0) return true;
    if (freshLength < heldLength) return false;
    FilePause(kLookPauseMs);
    int64_t again = 0;
    if (FileLength(fresh, again) != 0) return true;
    return again == freshLength;
}

// FollowName without the kept write: takes what the name names now.
bool TakeNamedFile(RecordFile& file) {
    if (!file.isOpen) {
        SetIoFailure(kFileNotOpen);
        return false;
    }
    for (int look = 1;; ++look) {
        bool same = false;
        uint16_t code = FileNamesIdentity(file.name, file.identity, same);
        if (code != 0 || same) {
            Fail(code);
            return false;
        }
        // Another file under the name, or none: take what the name names now,
        // once it is there and written.
        const bool lastLook = look >= kLooks;
        FileHandle handle;
        FileIdentity identity;
        code = OpenNamed(file.name, false, handle, identity);
        if (code == kNoSuchFile && !lastLook) {
            FilePause(kLookPauseMs);
            continue;
        }
        if (code != 0) {
            Fail(code);
            return false;
        }
        if (!lastLook && !LooksWritten(file.handle, handle)) {
            FileClose(handle);
            FilePause(kLookPauseMs);
            continue;
        }
        DropReadAhead(file.handle);
        FileClose(file.handle);  // a file nobody can name any more: how its close goes matters to nobody
        file.handle = handle;
        file.identity = identity;
        file.lengthSeen = -1;
        return true;
    }
}

}  // namespace

bool LookAtLength(RecordFile& file) {
    if (!file.isOpen) {
        SetIoFailure(kFileNotOpen);
        return false;
    }
    int64_t length = 0;
    uint16_t code = FileLength(file.handle, length);
    if (code == 0 && length != file.length) {
        for (int look = 1; look < kLooks; ++look) {
            FilePause(kLookPauseMs);
            int64_t again = 0;
            code = FileLength(file.handle, again);
            if (code != 0 || again == length) break;
            length = again;
        }
    }
    if (code != 0) {
        Fail(code);
        return false;
    }
    const bool changed = length != file.length;
    file.length = length;
    return changed;
}

namespace {

// What WriteShownSlot does with a record that another program changed since
// it was shown: an edit fails with kRecordChanged; an unedited record is left
// as the other program made it (its bytes, when the slot lies whole in the
// file, `overlap` of them in replacedBytes, count as read), the position moved
// on as after a write.
void TakeAsChanged(RecordFile& file, int64_t start, int64_t overlap, bool edited) {
    if (edited) {
        SetIoFailure(kRecordChanged);
        return;
    }
    if (overlap == file.slotSize) KeepShown(file, start, replacedBytes);
    else file.shownStart = -1;
    file.position += file.slotSize;
}

// Whether the slot at `start`, of which `overlap` bytes (in replacedBytes)
// lie in the file now, still holds what it was shown from: the slot as read
// last, or, for a slot not read, no slot at all. When it does not, it is
// taken as changed (TakeAsChanged).
bool SlotAsShown(RecordFile& file, int64_t start, int64_t overlap, bool edited) {
    const int64_t size = file.slotSize;
    if (size > kShownSlotCapacity) {
        SetIoFailure(kGeneralFailure);  // no copy of such a slot is kept to compare with
        return false;
    }
    const bool unchanged = file.shownStart == start
                               ? overlap == size && std::memcmp(replacedBytes, file.shown, size_t(size)) == 0
                               : overlap == 0;
    if (!unchanged) TakeAsChanged(file, start, overlap, edited);
    return unchanged;
}

// The file's length now, and the bytes of the slot at `start` that lie inside
// it, `overlap` of them, copied into replacedBytes; false, with the failure
// set, when they cannot be had. A read that finds fewer bytes than the
// length promised met another program's cut: the file is taken as cut there.
// The length is the write's own look (a failure of it a write fault) when no
// other look follows before the write (`lastLook`).
bool LookAtSlot(RecordFile& file, int64_t start, bool lastLook, int64_t& length, int64_t& overlap) {
    uint16_t code = FileLength(file.handle, length);
    if (code != 0) {
        Fail(lastLook && code == kReadFault ? kWriteFault : code);
        return false;
    }
    overlap = length > start ? length - start : 0;
    if (overlap > file.slotSize) overlap = file.slotSize;
    if (overlap == 0) return true;
    int64_t moved = 0;
    code = FileReadAt(file.handle, replacedBytes, overlap, start, moved);
    if (code != 0) {
        Fail(code);
        return false;
    }
    if (moved < overlap) {
        overlap = moved;
        length = start + moved;
    }
    return true;
}

// A guarded write looks at the length again right before it writes, this
// many times at most while another program keeps changing it.
constexpr int kWriteLooks = 8;

// Looks at the slot and decides whether the write may go out: false when it
// has failed or (guarded) found the record changed. `formerLength` is the
// length the decision was made on.
bool ReadyToWrite(RecordFile& file, bool guarded, bool edited, int64_t& formerLength, int64_t& overlap) {
    const int64_t start = file.position;
    const int64_t size = file.slotSize;
    for (int look = 1;; ++look) {
        if (!LookAtSlot(file, start, !guarded, formerLength, overlap)) return false;
        if (guarded && !SlotAsShown(file, start, overlap, edited)) return false;
        // Slot 0 holds no record: a gap that lies inside it is no hole.
        const bool hole = guarded && start > formerLength && start > size;
        if (hole || (file.keepsLength && start + size > formerLength)) {
            SetIoFailure(kShortRead);
            return false;
        }
        if (!guarded) return true;
        int64_t lengthNow = 0;
        uint16_t code = FileLength(file.handle, lengthNow);
        if (code != 0) {
            Fail(code == kReadFault ? kWriteFault : code);
            return false;
        }
        if (lengthNow == formerLength) return true;
        // Another program is changing the file's length right now.
        if (look == kWriteLooks) {
            TakeAsChanged(file, start, 0, edited);
            return false;
        }
        FilePause(kLookPauseMs);
    }
}

// Keeps the edit just written at `start` over the slot's former bytes
// (`overlap` of them in replacedBytes: a whole slot, or none).
void KeepWrite(RecordFile& file, int64_t start, const void* buffer, int64_t overlap) {
    KeptWrite& kept = file.lastWrite;
    kept.start = start;
    kept.hasBase = overlap == file.slotSize;
    kept.lost = false;
    kept.writtenAt = FileClockNow();
    std::memmove(kept.written, buffer, file.slotSize);
    if (kept.hasBase) std::memcpy(kept.base, replacedBytes, file.slotSize);
}

// Writes the slot once ReadyToWrite allows it; true when written whole.
bool WriteReady(RecordFile& file, const void* buffer, bool guarded, bool edited) {
    const int64_t start = file.position;
    const int64_t size = file.slotSize;
    int64_t formerLength = 0;
    int64_t overlap = 0;
    if (!ReadyToWrite(file, guarded, edited, formerLength, overlap)) return false;

    int64_t moved = 0;
    uint16_t code = FileWriteAt(file.handle, buffer, size, start, moved);
    if (code == 0 && moved == size) {
        file.position += size;
        if (guarded && edited && size <= kShownSlotCapacity) KeepWrite(file, start, buffer, overlap);
        KeepShown(file, start, buffer);
        // The length a look found is the length now, our own slot added.
        if (file.length == formerLength && start + size > formerLength) file.length = start + size;
        return true;
    }
    // Failed part-way: leave no partial slot behind. Put back what was
    // overwritten and cut off what this write added beyond the old end.
    int64_t ignored;
    if (moved > 0 && overlap > 0) FileWriteAt(file.handle, replacedBytes, overlap < moved ? overlap : moved, start, ignored);
    if (start + moved > formerLength) FileTruncate(file.handle, formerLength);
    Fail(code != 0 ? code : kShortWrite);
    return false;
}

// WriteSlot, and with `guarded` WriteShownSlot; true when the slot was
// written. Another program that cuts the file between the last look at its
// length and the write would see the write lengthen it again (past the cut, or with a gap of zero bytes): while
// the file is looked at and written, other programs are kept from opening or
// cutting it (FileKeepOthersOut), their open or cut waiting the few
// microseconds until the write is done. Where that hold cannot be had (a
// program that had the file open for writing already, another user's file,
// a file system without leases), what is left is the time between the
// length's last look and the write: two system calls back to back.
bool WriteAt(RecordFile& file, const void* buffer, bool guarded, bool edited) {
    if (!file.isOpen) {
        SetIoFailure(kFileNotOpen);
        return false;
    }
    DropReadAhead(file.handle);
    const bool held = FileKeepOthersOut(file.handle);
    const bool written = WriteReady(file, buffer, guarded, edited);
    if (held) FileLetOthersIn(file.handle);
    // On the device before the editor goes on: a slot written is kept even
    // if the machine stops right after.
    if (written) Fail(FileFlush(file.handle));
    return written;
}

// The kept write cannot be made in the file now held: the record there was
// changed by another program too.
void LoseKeptWrite(RecordFile& file) {
    file.lastWrite.lost = true;
    SetIoFailure(kRecordChanged);
}

// In a file just taken under the name: the kept write made again when its
// slot holds what it held before that write (see FollowName). True when it
// was written (the name is then looked up again).
bool MakeKeptWriteAgain(RecordFile& file) {
    KeptWrite& kept = file.lastWrite;
    if (kept.start < 0 || kept.lost || failureCode != 0) return false;
    // Only a file written within moments of the edit can have raced it (git
    // checks a file, then replaces it). One written later is the user's own
    // doing (git stash, git checkout -- FILE, a copy made later): the edit is
    // left to it, as the user asked.
    int64_t replacedAt = 0;
    if (FileWrittenAt(file.handle, replacedAt) == 0 &&
        (replacedAt < kept.writtenAt - kRaceSlackMs || replacedAt > kept.writtenAt + kRaceWindowMs)) {
        kept.start = -1;
        return false;
    }
    const size_t size = file.slotSize;
    int64_t length = 0;
    int64_t overlap = 0;
    if (!LookAtSlot(file, kept.start, false, length, overlap)) return false;
    const bool whole = overlap == int64_t(size);
    if (whole && std::memcmp(replacedBytes, kept.written, size) == 0) return false;
    const bool asBefore = kept.hasBase ? whole && std::memcmp(replacedBytes, kept.base, size) == 0 : overlap == 0;
    if (!asBefore) {
        LoseKeptWrite(file);
        return false;
    }
    // The same guarded write, from the record as it was shown then; what the
    // editor reads and shows now stays as it is.
    const int64_t position = file.position;
    const int64_t shownStart = file.shownStart;
    static uint8_t shown[kShownSlotCapacity];
    static uint8_t written[kShownSlotCapacity];
    std::memcpy(shown, file.shown, size);
    std::memcpy(written, kept.written, size);
    file.position = kept.start;
    file.shownStart = kept.hasBase ? kept.start : -1;
    if (kept.hasBase) std::memcpy(file.shown, kept.base, size);
    const bool wrote = WriteAt(file, written, true, true);
    file.position = position;
    file.shownStart = shownStart;
    std::memcpy(file.shown, shown, size);
    // Changed between the look and the write, or a slot it can no longer be
    // written into without a hole or a longer file.
    if (failureCode == kRecordChanged || failureCode == kShortRead) LoseKeptWrite(file);
    return wrote;
}

}  // namespace

bool FollowName(RecordFile& file) {
    if (!TakeNamedFile(file)) return false;
    // Each write made again is followed by a look at the name: the other
    // program may have put yet another file there meanwhile.
    for (int round = 1; round < kLooks && MakeKeptWriteAgain(file); ++round)
        if (!TakeNamedFile(file)) break;
    return true;
}

void WriteSlot(RecordFile& file, const void* buffer) { WriteAt(file, buffer, false, false); }

void WriteShownSlot(RecordFile& file, const void* buffer, bool edited) {
    if (WriteAt(file, buffer, true, edited) && failureCode == 0) FollowName(file);
}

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
    file.cutMet = false;
    readAheadLastRead = -1;
}

void StopReadAhead(RecordFile& file) {
    file.readingAhead = false;
    // What the pass counted is the length known now.
    if (file.lengthSeen >= 0) file.length = file.lengthSeen;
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
    if (writeUnsavedRecord != nullptr) writeUnsavedRecord();
    std::exit(code);
}

void WriteKeptLine(const char* label, const uint8_t* text, int length) {
    static char line[64 + 255 * 3 + 3];
    int used = std::snprintf(line, 64, "%s", label);
    if (used > 63) used = 63;
    for (int i = 0; i < length && i < 255; ++i) {
        const char* glyph = Cp437Glyph(text[i]);
        const int glyphLength = int(std::strlen(glyph));
        std::memcpy(line + used, glyph, size_t(glyphLength));
        used += glyphLength;
    }
    line[used++] = '\r';
    line[used++] = '\n';
    TerminalWriteAll(line, used);
}
