#include "riddle_file.h"

#include "riddle_state.h"

void OpenRiddleFile() {
    OpenExisting(riddleFile, "RIDDLES.DAT", kRiddleSlotSize);
    CheckIo("OpenExisting in OpenRiddleFile");
}

void LoadRiddle() {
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
