#include "riddle_file.h"

#include <cstring>

#include "riddle_state.h"

namespace {

// The riddle as LoadRiddle read it: what it was on the screen before any edit.
RiddleRecord loadedRiddle = {};

}  // namespace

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
    // Another program may have put a new file under the name: the riddle is
    // read from, and written back into, the file the name names now.
    FollowName(riddleFile);
    CheckIo("FollowName in LoadRiddle");
    SeekSlot(riddleFile, riddleNumber);
    CheckIo("SeekSlot in LoadRiddle");
    ReadSlot(riddleFile, &riddle);
    CheckIo("ReadSlot in LoadRiddle");
    loadedRiddle = riddle;
}

// A riddle that another program has changed in the file since it was loaded
// is not written over: left as it is when unedited, and the end of the
// editor, with the edit lost, when edited.
void WriteBackRiddle() {
    FollowName(riddleFile);
    CheckIo("FollowName in WriteBackRiddle");
    SeekSlot(riddleFile, riddleNumber);
    CheckIo("SeekSlot in WriteBackRiddle");
    const bool edited = std::memcmp(&riddle, &loadedRiddle, sizeof riddle) != 0;
    WriteShownSlot(riddleFile, &riddle, edited);
    CheckIo("WriteSlot in WriteBackRiddle");
}
