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
    } else if (failure != 0) {
        // Any other failure is reported: an existing level file is never cut.
        SetIoFailure(failure);
        CheckIo("OpenExisting in OpenLevelFile");
    } else {
        CountPrograms();
    }
    currentProgram = 1;
}

// The only pass that reads ahead: counting a level passes over each slot
// once, in order, and costs about one read of the file. Only the last slot is
// read into the shown program, as reading each in turn would leave it.
void CountPrograms() {
    StartReadAhead(levelFile);
    for (;;) {
        ++programCount;
        SeekSlot(levelFile, programCount);
        CheckIo("SeekSlot in CountPrograms");
        bool atEnd = AtEnd(levelFile);
        CheckIo("AtEnd in CountPrograms");
        const bool passed = !atEnd;
        if (passed) {
            SkipSlot(levelFile);
            CheckIo("ReadSlot in CountPrograms");
        }
        atEnd = AtEnd(levelFile);
        CheckIo("AtEnd in CountPrograms");
        // Programs past the last number the counters hold cannot be shown.
        if (atEnd || programCount == kLastProgramNumber) {
            if (passed) {
                SeekSlot(levelFile, programCount);
                ReadSlot(levelFile, &shownProgram);
                CheckIo("ReadSlot in CountPrograms");
            }
            break;
        }
    }
    StopReadAhead(levelFile);
}

// A new file taken under the level's name is counted as at start: its
// programs, not the old file's, are the ones paging shows. Counting reads
// every slot; the program shown, and the bytes it was shown from (which a
// write back is compared with), stay as they were.
void CountFollowedFile() {
    const ProgramRecord shown = shownProgram;
    const int64_t shownStart = levelFile.shownStart;
    uint8_t shownBytes[kShownSlotCapacity];
    std::memcpy(shownBytes, levelFile.shown, sizeof shownBytes);
    programCount = 0;
    CountPrograms();
    shownProgram = shown;
    levelFile.shownStart = shownStart;
    std::memcpy(levelFile.shown, shownBytes, sizeof shownBytes);
}

// After a shorter file was taken under the level's name, the program shown
// may lie past its end: it becomes the empty new program `number` (the one
// after the file's last, or that last itself for paging on from it), holding
// nothing of the old file and shown from no slot, so that paging goes on
// from the file's end and never leaves a hole of empty slots.
void ShowNewProgramAt(int16_t number) {
    currentProgram = number;
    shownProgram = {};
    levelFile.shownStart = -1;
}

// The level file is followed to whatever file its name names now (another
// program may have put a new one there) before a program is shown from it
// and before one is written into it.
void ReloadProgram() {
    if (modified) return;
    bool followed = FollowName(levelFile);
    CheckIo("FollowName in ReloadProgram");
    if (followed) CountFollowedFile();
    if (followed && currentProgram > programCount) ShowNewProgramAt(int16_t(programCount + 1));
    SeekSlot(levelFile, currentProgram);
    CheckIo("SeekSlot in ReloadProgram");
    bool atEnd = AtEnd(levelFile);
    CheckIo("AtEnd in ReloadProgram");
    if (!atEnd) {
        ReadSlot(levelFile, &shownProgram);
        CheckIo("ReadSlot in ReloadProgram");
    }
}

// A program that another program has changed in the file since it was shown
// is not written over: left as it is when it holds no edit, and the end of
// the editor, with the edit lost, when it does.
void SaveProgram() {
    const bool edited = modified;
    modified = false;
    bool followed = FollowName(levelFile);
    CheckIo("FollowName in SaveProgram");
    SeekSlot(levelFile, currentProgram);
    CheckIo("SeekSlot in SaveProgram");
    WriteShownSlot(levelFile, &shownProgram, edited);
    CheckIo("WriteSlot in SaveProgram");
    if (followed) CountFollowedFile();
    else if (programCount < currentProgram) programCount = currentProgram;
}

void NextProgram() {
    SaveProgram();
    // The last number the counters hold stays shown, as program 1 does for "-".
    if (currentProgram == kLastProgramNumber) return;
    if (currentProgram > programCount) ShowNewProgramAt(programCount);
    ++currentProgram;
    if (currentProgram > programCount) {
        // A new, empty program; the bytes behind the texts are left as they are.
        shownProgram.name.length = 0;
        shownProgram.deathLine.length = 0;
        shownProgram.killLine.length = 0;
        SetInt32(shownProgram.totalSize, 0);
        SetInt32(shownProgram.reward, 0);
    } else {
        SeekSlot(levelFile, currentProgram);
        CheckIo("SeekSlot in NextProgram");
        ReadSlot(levelFile, &shownProgram);
        CheckIo("ReadSlot in NextProgram");
    }
}

void PreviousProgram() {
    SaveProgram();
    if (currentProgram > programCount + 1) ShowNewProgramAt(int16_t(programCount + 1));
    if (currentProgram == 1) return;
    --currentProgram;
    SeekSlot(levelFile, currentProgram);
    CheckIo("SeekSlot in PreviousProgram");
    ReadSlot(levelFile, &shownProgram);
    CheckIo("ReadSlot in PreviousProgram");
}
