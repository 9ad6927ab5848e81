#include "program_store.h"

#include <cstdio>
#include <cstring>

int16_t level = 0;
RecordFile levelFile = {};
ProgramRecord shownProgram = {};
int16_t currentProgram = 0;
int16_t programCount = 0;
bool modified = false;

void OpenLevelFile() {
    char name[16];
    std::snprintf(name, sizeof name, "LEVEL%d.DAT", int(level));
    OpenExisting(levelFile, name, kProgramSlotSize);
    programCount = 0;
    uint16_t failure = IoResult();
    if (failure == kNoSuchFile) {
        Create(levelFile, name, kProgramSlotSize);
        CheckIo("Create in OpenLevelFile");
        // Create never cuts: a level file made by another program since the
        // failed open is opened as it is, and counted.
        SeekSlot(levelFile, 0);
        CheckIo("SeekSlot in OpenLevelFile");
        bool empty = AtEnd(levelFile);
        CheckIo("AtEnd in OpenLevelFile");
        if (!empty) CountPrograms();
        LookAtLength(levelFile);  // the length the count starts from, also for a file left empty
        CheckIo("AtEnd in OpenLevelFile");
    } else if (failure != 0) {
        // Any other failure is reported: an existing level file is never cut.
        SetIoFailure(failure);
        CheckIo("OpenExisting in OpenLevelFile");
    } else {
        CountPrograms();
    }
    currentProgram = 1;
}

namespace {

// How many times a count that meets another program's cut counts again.
constexpr int kCountTries = 8;

// Ends the pass at a slot that another program cut away while it was read:
// the slots before it are the file's programs (at least 1, as for a file of
// no more than one slot), and the file is taken as ending where the read
// found its end (the position the read left).
void TakeCountAsCut() {
    IoResult();
    if (programCount > 1) --programCount;
    levelFile.lengthSeen = levelFile.position;
}

// One pass over the file's slots, reading ahead; the place of the check that
// failed, or null. With `takeCut`, a slot read that meets a cut ends the
// pass there (TakeCountAsCut) instead of failing.
const char* CountPass(bool takeCut) {
    programCount = 0;
    for (;;) {
        ++programCount;
        SeekSlot(levelFile, programCount);
        if (failureCode != 0) return "SeekSlot in CountPrograms";
        bool atEnd = AtEnd(levelFile);
        if (failureCode != 0) return "AtEnd in CountPrograms";
        const bool passed = !atEnd;
        if (passed) {
            SkipSlot(levelFile);
            if (failureCode == kShortRead && takeCut && levelFile.cutMet) {
                TakeCountAsCut();
                return nullptr;
            }
            if (failureCode != 0) return "ReadSlot in CountPrograms";
        }
        atEnd = AtEnd(levelFile);
        if (failureCode != 0) return "AtEnd in CountPrograms";
        // Programs past the last number the counters hold cannot be shown.
        if (atEnd || programCount == kLastProgramNumber) {
            if (passed) {
                SeekSlot(levelFile, programCount);
                ReadSlot(levelFile, &shownProgram);
                if (failureCode == kShortRead && takeCut && levelFile.cutMet) TakeCountAsCut();
                if (failureCode != 0) return "ReadSlot in CountPrograms";
            }
            return nullptr;
        }
    }
}

}  // namespace

// The only pass that reads ahead: counting a level passes over each slot
// once, in order, and costs about one read of the file. Only the last slot is
// read into the shown program, as reading each in turn would leave it.
// A slot that the length found at the pass's start promised whole, yet that
// a read finds shorter, was cut by another program meanwhile: the file is
// looked at again (once its length holds still) and counted again; the last
// pass ends at such a cut, taken as the file's end.
void CountPrograms() {
    for (int attempt = 1;; ++attempt) {
        StartReadAhead(levelFile);
        const char* failedAt = CountPass(attempt == kCountTries);
        StopReadAhead(levelFile);
        if (failedAt == nullptr) return;
        if (failureCode != kShortRead || !levelFile.cutMet) CheckIo(failedAt);
        IoResult();
        LookAtLength(levelFile);
        CheckIo("AtEnd in CountPrograms");
    }
}

namespace {

// The programs of the file as it is now are counted again: its programs, not
// those of the file as it was, are the ones paging shows. Counting reads
// every slot; the program shown, and the bytes it was shown from (which a
// write back is compared with), stay as they were.
void CountAgain() {
    const ProgramRecord shown = shownProgram;
    const int64_t shownStart = levelFile.shownStart;
    uint8_t shownBytes[kShownSlotCapacity];
    std::memcpy(shownBytes, levelFile.shown, sizeof shownBytes);
    CountPrograms();
    shownProgram = shown;
    levelFile.shownStart = shownStart;
    std::memcpy(levelFile.shown, shownBytes, sizeof shownBytes);
}

// The level file as it is now, before a program is shown from it and before
// one is written into it: followed to whatever file its name names (another
// program may have put a new one there), its length looked at (another may
// have changed it in place), and its programs counted again when either
// changed. True when counted again.
bool LookAtLevelFile(const char* followPlace, const char* lengthPlace) {
    const bool followed = FollowName(levelFile);
    CheckIo(followPlace);
    const bool changed = LookAtLength(levelFile);
    CheckIo(lengthPlace);
    if (followed || changed) CountAgain();
    return followed || changed;
}

// The number of the new program: the slot right after the file's last whole
// slot. A file of no more than one slot (slot 0 holds no program) is counted
// as 1 program, yet its new program is program 1.
int16_t NewProgramNumber() {
    if (levelFile.length < 2 * int64_t(kProgramSlotSize)) return 1;
    return programCount == kLastProgramNumber ? kLastProgramNumber : int16_t(programCount + 1);
}

// Whether the slot of program `number` lies whole in the file as last looked at.
bool InFile(int16_t number) { return (int64_t(number) + 1) * kProgramSlotSize <= levelFile.length; }

// Whether the program shown was read from its slot (and not a new one).
bool ShownFromItsSlot() { return levelFile.shownStart == int64_t(currentProgram) * kProgramSlotSize; }

// The shown program becomes the empty new program `number`, holding nothing
// of the file and shown from no slot: after another program shortened the
// file, paging goes on from the file's end and never leaves a hole of empty
// slots.
void ShowNewProgramAt(int16_t number) {
    currentProgram = number;
    shownProgram = {};
    levelFile.shownStart = -1;
}

// A slot read that finds less than a slot met another program's cut: the
// program is left to the next look at the file (ReloadProgram's), which
// counts the file again. Any other failure ends the editor.
void ReadShownProgram(const char* place) {
    ReadSlot(levelFile, &shownProgram);
    if (failureCode == kShortRead) {
        IoResult();
        ShowNewProgramAt(currentProgram);
    }
    CheckIo(place);
}

// How many times a read or a write that races another program's cut is made
// again, the file looked at anew each time.
constexpr int kRaceTries = 4;

}  // namespace

// A program past the end of a file that another program shortened becomes
// the new program after its last; one whose slot holds less than a slot at
// the read (cut in between) is looked at again.
void ReloadProgram() {
    if (modified) return;
    for (int attempt = 1;; ++attempt) {
        const bool counted = LookAtLevelFile("FollowName in ReloadProgram", "AtEnd in ReloadProgram");
        if (counted && !InFile(currentProgram) && (ShownFromItsSlot() || currentProgram > NewProgramNumber()))
            ShowNewProgramAt(NewProgramNumber());
        SeekSlot(levelFile, currentProgram);
        CheckIo("SeekSlot in ReloadProgram");
        // The length just looked at tells where the file ends.
        if (!InFile(currentProgram)) return;
        ReadSlot(levelFile, &shownProgram);
        if (failureCode != kShortRead || attempt == kRaceTries) break;
        IoResult();
        ShowNewProgramAt(currentProgram);
    }
    CheckIo("ReadSlot in ReloadProgram");
}

// A program that another program has changed in the file since it was shown
// is not written over: left as it is when it holds no edit, and the end of
// the editor, its edit reported with the failure, when it does. A new
// program shown past the end of a file that another program shortened is
// written as the new program after its last.
void SaveProgram() {
    const bool edited = modified;
    for (int attempt = 1;; ++attempt) {
        LookAtLevelFile("FollowName in SaveProgram", "AtEnd in SaveProgram");
        if (!ShownFromItsSlot() && currentProgram > NewProgramNumber()) currentProgram = NewProgramNumber();
        SeekSlot(levelFile, currentProgram);
        CheckIo("SeekSlot in SaveProgram");
        WriteShownSlot(levelFile, &shownProgram, edited);
        // Less than a slot, or a hole it would leave: cut in between.
        if (failureCode != kShortRead || attempt == kRaceTries) break;
        IoResult();
    }
    CheckIo("WriteSlot in SaveProgram");
    modified = false;
    if (InFile(currentProgram) && programCount < currentProgram) programCount = currentProgram;
}

void NextProgram() {
    SaveProgram();
    // The last number the counters hold stays shown, as program 1 does for "-".
    if (currentProgram == kLastProgramNumber) return;
    // Cut away by another program and not written back: the new program
    // after the file's last comes next.
    if (!InFile(currentProgram)) {
        ShowNewProgramAt(NewProgramNumber());
        return;
    }
    ++currentProgram;
    if (currentProgram > programCount || !InFile(currentProgram)) {
        // A new, empty program; the bytes behind the texts are left as they are.
        shownProgram.name.length = 0;
        shownProgram.deathLine.length = 0;
        shownProgram.killLine.length = 0;
        SetInt32(shownProgram.totalSize, 0);
        SetInt32(shownProgram.reward, 0);
    } else {
        SeekSlot(levelFile, currentProgram);
        CheckIo("SeekSlot in NextProgram");
        ReadShownProgram("ReadSlot in NextProgram");
    }
}

void PreviousProgram() {
    SaveProgram();
    if (currentProgram > NewProgramNumber()) ShowNewProgramAt(NewProgramNumber());
    if (currentProgram == 1) return;
    --currentProgram;
    SeekSlot(levelFile, currentProgram);
    CheckIo("SeekSlot in PreviousProgram");
    ReadShownProgram("ReadSlot in PreviousProgram");
}

namespace {

// Whether the field holds the same text in both records.
bool SameText(const CountedString<255>& typed, const CountedString<255>& shown) {
    return ShownLength(typed) == ShownLength(shown) && std::memcmp(typed.text, shown.text, size_t(ShownLength(typed))) == 0;
}

void WriteKeptText(const char* label, const CountedString<255>& typed, const CountedString<255>& shown) {
    if (!SameText(typed, shown)) WriteKeptLine(label, typed.text, ShownLength(typed));
}

void WriteKeptNumber(const char* label, const LittleEndian32& typed, const LittleEndian32& shown) {
    if (GetInt32(typed) == GetInt32(shown)) return;
    char digits[16];
    const int length = std::snprintf(digits, sizeof digits, "%d", int(GetInt32(typed)));
    WriteKeptLine(label, reinterpret_cast<const uint8_t*>(digits), length);
}

// The fields of program `number` typed into `program` that differ from
// `shown`, the program it was shown as.
void WriteKeptProgram(int number, const ProgramRecord& program, const ProgramRecord& shown) {
    const bool typed = !SameText(program.name, shown.name) || !SameText(program.deathLine, shown.deathLine) ||
                       !SameText(program.killLine, shown.killLine) ||
                       GetInt32(program.totalSize) != GetInt32(shown.totalSize) ||
                       GetInt32(program.reward) != GetInt32(shown.reward);
    if (!typed) return;
    char heading[64];
    std::snprintf(heading, sizeof heading, "Program %d of LEVEL%d.DAT, not saved; as typed:", number, int(level));
    WriteKeptLine(heading, nullptr, 0);
    WriteKeptText("A] Program Name: ", program.name, shown.name);
    WriteKeptText("B] Death Line: ", program.deathLine, shown.deathLine);
    WriteKeptText("C] Kill Line: ", program.killLine, shown.killLine);
    WriteKeptNumber("D] Total Size: ", program.totalSize, shown.totalSize);
    WriteKeptNumber("E] Reward: ", program.reward, shown.reward);
}

}  // namespace

void WriteUnsavedProgram() {
    // A written edit that could not be made again in a file another program
    // put under the name: its program as written, over the one it replaced.
    const KeptWrite& kept = levelFile.lastWrite;
    ProgramRecord written = {};
    if (kept.lost) {
        ProgramRecord base = {};
        std::memcpy(&written, kept.written, sizeof written);
        if (kept.hasBase) std::memcpy(&base, kept.base, sizeof base);
        WriteKeptProgram(int(kept.start / kProgramSlotSize), written, base);
    }
    if (!modified) return;
    if (kept.lost && kept.start == int64_t(currentProgram) * kProgramSlotSize &&
        std::memcmp(&written, &shownProgram, sizeof written) == 0)
        return;  // that write was this program's
    // What the program was shown as: its slot as read, or an empty program.
    ProgramRecord shown = {};
    if (ShownFromItsSlot()) std::memcpy(&shown, levelFile.shown, sizeof shown);
    WriteKeptProgram(currentProgram, shownProgram, shown);
}
