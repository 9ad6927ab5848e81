#include "riddle_file.h"

#include "riddle_state.h"

void OpenRiddleFile() {
    OpenExisting(riddleFile, "RIDDLES.DAT", kRiddleSlotSize);
    CheckIo("OpenExisting in OpenRiddleFile");
    KeepLength(riddleFile);  // the riddle file is never lengthened, even if another program cuts it
}

void LoadRiddle() {
    // Going on from riddle 32767 wraps the 16-bit number below 1: there is
    // no such riddle, and the load fails as one past the last riddle does.
    if (riddleNumber < 1) {
        SetIoFailure(kShortRead);
        CheckIo("ReadSlot in LoadRiddle");
    }
    SeekSlot(riddleFile, riddleNumber);
    CheckIo("SeekSlot in LoadRiddle");
    ReadSlot(riddleFile, &riddle);
    CheckIo("ReadSlot in LoadRiddle");
}

void WriteBackRiddle() {
    SeekSlot(riddleFile, riddleNumber);
    CheckIo("SeekSlot in WriteBackRiddle");
    WriteSlot(riddleFile, &riddle);
    CheckIo("WriteSlot in WriteBackRiddle");
}
