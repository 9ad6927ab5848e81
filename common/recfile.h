// Files of fixed-size slots with checked I/O. Operations never return a
// failure: they set the program-wide failure code, which IoResult reads and
// clears and CheckIo acts on by ending the program with a report.
#pragma once
#include <cstdint>

#include "failure_codes.h"
#include "file_ops.h"

struct RecordFile {
    char name[64];
    FileHandle handle;  // the platform's handle while open
    bool isOpen;
    uint16_t slotSize;
    int64_t position;   // byte position of the next ReadSlot / WriteSlot
    bool readingAhead;  // between StartReadAhead and StopReadAhead
    int64_t lengthSeen; // while reading ahead: the length the first AtEnd found, or -1
    bool keepsLength;   // WriteSlot never makes the file longer (see KeepLength)
};

// Another program may change the file at any time (only another editor is
// kept out, by the lock the platform takes at opening), so nothing read is
// kept: AtEnd asks the platform for the length and ReadSlot reads the file,
// except while reading ahead.
void OpenExisting(RecordFile& file, const char* name, uint16_t slotSize);
// Creates the file; one that exists already is opened as OpenExisting opens
// it, and never cut.
void Create(RecordFile& file, const char* name, uint16_t slotSize);
void SeekSlot(RecordFile& file, int32_t slot);
bool AtEnd(RecordFile& file);
void ReadSlot(RecordFile& file, void* buffer);
// A completed write is flushed to the device before WriteSlot returns.
void WriteSlot(RecordFile& file, const void* buffer);
// From now on (until the next opening) a WriteSlot whose slot does not lie
// wholly inside the file as it is then writes nothing and fails with 100,
// as reading that slot would: the file is never made longer.
void KeepLength(RecordFile& file);
void Close(RecordFile& file);

// For one pass over the whole file: from StartReadAhead to StopReadAhead,
// ReadSlot answers from bytes read ahead in large pieces and AtEnd from the
// length it found first, so the pass costs about one read of the file.
// What is read then may be older than the file; StopReadAhead drops it all.
void StartReadAhead(RecordFile& file);
void StopReadAhead(RecordFile& file);

// Sets the failure code (the console uses it too). A later failure replaces
// an earlier one that nobody checked.
void SetIoFailure(uint16_t code);
uint16_t IoResult();

// Returns when no failure is pending; otherwise restores the terminal, writes
// "Runtime error NNN at <place>." and ends the program with the code.
void CheckIo(const char* place);
