// Files of fixed-size slots with checked I/O. Operations never return a
// failure: they set the program-wide failure code, which IoResult reads and
// clears and CheckIo acts on by ending the program with a report.
#pragma once
#include <cstdint>

#include "failure_codes.h"
#include "file_ops.h"

// The longest slot whose bytes a RecordFile keeps as read (see
// WriteShownSlot); the editors' slots are 776 and 912 bytes.
constexpr uint16_t kShownSlotCapacity = 1024;

// The last write of an edited record by WriteShownSlot, kept so that it can
// be made again in a file that another program puts under the name right
// after it (see FollowName).
struct KeptWrite {
    int64_t start;  // the slot's byte position, or -1: none kept
    bool hasBase;   // the slot held `base` before the write (else it was not in the file)
    bool lost;      // it could not be made again in the new file (kRecordChanged)
    int64_t writtenAt;  // when it was written (FileClockNow)
    uint8_t written[kShownSlotCapacity];
    uint8_t base[kShownSlotCapacity];
};

struct RecordFile {
    char name[4096];    // as opened; FollowName looks it up again
    FileHandle handle;  // the platform's handle while open
    FileIdentity identity;  // which file the handle holds
    bool isOpen;
    uint16_t slotSize;
    int64_t position;   // byte position of the next ReadSlot / WriteSlot
    bool readingAhead;  // between StartReadAhead and StopReadAhead
    int64_t lengthSeen; // while reading ahead: the length the first AtEnd found, or -1
    bool cutMet;        // the last short read came while reading ahead, in a slot lengthSeen held whole
    bool keepsLength;   // WriteSlot never makes the file longer (see KeepLength)
    int64_t shownStart; // byte position of the slot ReadSlot read last, or -1
    int64_t length;     // the length LookAtLength found last (or a count, a write of ours, left), or -1
    uint8_t shown[kShownSlotCapacity];  // that slot's bytes as read
    KeptWrite lastWrite;
};

// Another program may change the file at any time (only another editor is
// kept out, by the lock the platform takes at opening), so nothing read is
// kept: AtEnd asks the platform for the length and ReadSlot reads the file,
// except while reading ahead.
// A name longer than the RecordFile holds is refused (access denied).
void OpenExisting(RecordFile& file, const char* name, uint16_t slotSize);
// Creates the file; one that exists already is opened as OpenExisting opens
// it, and never cut.
void Create(RecordFile& file, const char* name, uint16_t slotSize);
inline void SeekSlot(RecordFile& file, int32_t slot) { file.position = int64_t(slot) * file.slotSize; }
// (Defined below.)
inline bool AtEnd(RecordFile& file);
void ReadSlot(RecordFile& file, void* buffer);
// A completed write is flushed to the device before WriteSlot returns.
void WriteSlot(RecordFile& file, const void* buffer);
// From now on (until the next opening) a WriteSlot whose slot does not lie
// wholly inside the file as it is then writes nothing and fails with 100,
// as reading that slot would: the file is never made longer.
void KeepLength(RecordFile& file);
void Close(RecordFile& file);

// Another program may put a new file under the name while the file is open
// (git checkout and merge, cp --remove-destination, rsync, sed -i: a new file
// renamed over the old, with no lock taken); the handle would then hold a
// file that has no name any more, and every write into it would be lost.
// FollowName looks the name up and, when it names another file than the one
// held, opens that one as OpenExisting does (locked, refused with access
// denied when another program holds it) and holds it instead; the old one is
// closed, the position kept. Fails, holding the file as before, when the name
// cannot be looked up (that failure's code), names nothing any more (2), or
// names a file that cannot be opened (its code). One look-up of the name
// when nothing has changed. True when it took another file.
// A name that names nothing, or a new file shorter than the one held or
// whose length changes between two looks a few milliseconds apart, is what
// git leaves for a moment while it replaces a file (it unlinks the old one,
// then creates and writes the new): the file held is kept and the name looked
// up again, for up to about two seconds, before FollowName decides.
// git may also have checked the file (finding it as it was) before our last
// write went into it, and replace it after: when FollowName takes another
// file and an edited record's write is kept (lastWrite), that slot in the new
// file is read. Holding the bytes written: nothing to do. Holding what the
// slot held before the write (the other program left that record as it was):
// the write is made again, as WriteShownSlot makes it. Anything else: both
// changed the record, and FollowName fails with kRecordChanged, the write
// marked lost (for the editor to print what was typed).
bool FollowName(RecordFile& file);

// The file's length as it is now, kept in `length`. When it is not the length
// kept, the file is looked at again a few milliseconds later until two looks
// agree (for up to about two seconds): a file that another program is
// rewriting in place (cp, rsync --inplace) is taken once it is written.
// True when the length kept changed. One look (fstat) when nothing changed.
bool LookAtLength(RecordFile& file);

// The write of a record that was on the screen, which another program may
// have changed meanwhile: a compare-and-swap of the slot. The bytes in the
// slot now (which every slot write reads before it overwrites them) are
// compared with the bytes the last ReadSlot found there, if the last ReadSlot
// read this slot; otherwise the slot must not be in the file (a new record).
// - Unchanged: written as WriteSlot writes.
// - Changed by another program and not `edited`: nothing is written; the
//   other program's record stays, counts as read, and the position moves on
//   as after a write.
// - Changed and `edited`: nothing is written, and the write fails with
//   kRecordChanged: the edit cannot be saved without undoing the other's.
//
// Another program may shorten or lengthen the file at any moment: the length
// is looked at again right before the bytes go out, and the whole check made
// again when it changed, so that a cut in between is taken as a change (a
// slot that no longer lies wholly in the file has changed). A slot that would
// start past the file's end, leaving a gap of slots that no record was ever
// written into, is not written: it fails with kShortRead (gaps inside slot
// 0, which holds no record, are written as WriteSlot writes them). While the
// slot is looked at and written, other programs are kept from opening or
// cutting the file (FileKeepOthersOut); where they cannot be, a cut landing
// between that last look and the write itself (two system calls back to
// back) still sees the write go out past it.
// A written edit is kept (lastWrite), and the name looked up again right
// after the write (FollowName), so that a new file put under it meanwhile
// gets the write too.
void WriteShownSlot(RecordFile& file, const void* buffer, bool edited);

// Moves past the slot as ReadSlot does, with its checks and failures, but
// puts its bytes nowhere: for a pass that only counts the slots.
inline void SkipSlot(RecordFile& file);

// For one pass over the whole file: from StartReadAhead to StopReadAhead,
// ReadSlot answers from bytes read ahead in large pieces and AtEnd from the
// length it found first, so the pass costs about one read of the file.
// What is read then may be older than the file; StopReadAhead drops it all.
// A ReadSlot or SkipSlot that finds less than a slot where the length found
// first held the whole of it met another program's cut since: it fails with
// kShortRead as any short read does, and sets `cutMet`.
void StartReadAhead(RecordFile& file);
void StopReadAhead(RecordFile& file);

// Sets the failure code (the console uses it too). A later failure replaces
// an earlier one that nobody checked.
void SetIoFailure(uint16_t code);
uint16_t IoResult();

// The program-wide failure code: 0, or the failure nobody has checked yet.
extern uint16_t failureCode;

// Restores the terminal, writes "Runtime error NNN at <place>." and ends the
// program with the failure code. When an editor has set writeUnsavedRecord,
// it is called after the report line: it writes what the user typed that no
// write has stored (with WriteKeptLine), so that nothing typed is lost.
[[noreturn]] void EndWithIoFailure(const char* place);
extern void (*writeUnsavedRecord)();

// One line after the report: the label, then the text with each byte as its
// code page 437 glyph (as the screen shows it: no byte is a control code),
// then CR LF.
void WriteKeptLine(const char* label, const uint8_t* text, int length);

// The bytes read ahead: the file whose they are (kClosedFile: nobody's) and
// the byte positions [start, end) they hold.
struct ReadAheadHeld {
    FileHandle handle;
    int64_t start;
    int64_t end;
};
extern ReadAheadHeld readAheadHeld;

// A pass over a level asks AtEnd twice and skips once for each of up to
// 32767 slots: what these do while reading ahead is inline, the rest (the
// platform's calls, the failures) is not.
bool AtEndAskingLength(RecordFile& file);
void SkipSlotReading(RecordFile& file);

// Whether the whole slot at the position is among the bytes read ahead for
// the file.
inline bool SlotHeldAhead(const RecordFile& file) {
    return file.readingAhead && file.isOpen && readAheadHeld.handle == file.handle &&
           file.position >= readAheadHeld.start && file.position + file.slotSize <= readAheadHeld.end;
}

inline bool AtEnd(RecordFile& file) {
    if (file.readingAhead && file.isOpen && file.lengthSeen >= 0) return file.position >= file.lengthSeen;
    return AtEndAskingLength(file);
}

inline void SkipSlot(RecordFile& file) {
    if (SlotHeldAhead(file)) {
        file.position += file.slotSize;
        return;
    }
    SkipSlotReading(file);
}

// Returns when no failure is pending; otherwise ends as EndWithIoFailure
// does. Inline: it follows every operation, tens of thousands of times when
// a level is counted.
inline void CheckIo(const char* place) {
    if (failureCode != 0) EndWithIoFailure(place);
}
