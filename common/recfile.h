// Files of fixed-size slots with checked I/O. Operations never return a
// failure: they set the program-wide failure code, which IoResult reads and
// clears and CheckIo acts on by ending the program with a report.
#pragma once
#include <cstdint>

#include "file_ops.h"

struct RecordFile {
    char name[64];
    FileHandle handle;  // the platform's handle while open
    bool isOpen;
    uint16_t slotSize;
    int64_t position;   // byte position of the next ReadSlot / WriteSlot
    int64_t length;     // length of the file in bytes: found at opening, kept by WriteSlot
};

// Failure codes.
constexpr uint16_t kNoSuchFile = 2;
constexpr uint16_t kNoFileHandle = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kShortRead = 100;
constexpr uint16_t kShortWrite = 101;
constexpr uint16_t kFileNotOpen = 103;
constexpr uint16_t kBadNumber = 106;
constexpr uint16_t kWriteProtected = 150;
constexpr uint16_t kNotReady = 152;
constexpr uint16_t kSeekError = 156;
constexpr uint16_t kWriteFault = 160;
constexpr uint16_t kReadFault = 161;
constexpr uint16_t kGeneralFailure = 162;

void OpenExisting(RecordFile& file, const char* name, uint16_t slotSize);
void Create(RecordFile& file, const char* name, uint16_t slotSize);
void SeekSlot(RecordFile& file, int32_t slot);
bool AtEnd(RecordFile& file);
void ReadSlot(RecordFile& file, void* buffer);
void WriteSlot(RecordFile& file, const void* buffer);
void Close(RecordFile& file);

// Sets the failure code (the console uses it too). A later failure replaces
// an earlier one that nobody checked.
void SetIoFailure(uint16_t code);
uint16_t IoResult();

// Returns when no failure is pending; otherwise restores the terminal, writes
// "Runtime error NNN at <place>." and ends the program with the code.
void CheckIo(const char* place);
