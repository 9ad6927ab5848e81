// The platform's file operations under RecordFile: open, length, reads and
// writes at a byte offset, cutting, flushing and closing. Each returns 0 or a
// failure code of recfile.h, so nothing above this layer sees the platform's
// own error numbers.
#pragma once
#include <cstdint>

using FileHandle = intptr_t;
constexpr FileHandle kClosedFile = -1;

// Opens an existing file for reading and writing.
uint16_t FileOpenExisting(const char* name, FileHandle& handle);

// Creates the file and opens it for reading and writing; an existing file is
// cut to 0 bytes.
uint16_t FileCreate(const char* name, FileHandle& handle);

uint16_t FileLength(FileHandle handle, int64_t& length);

// Moves up to count bytes at offset, retrying interrupted and partial calls;
// `moved` tells how many moved. A read that meets the end of the file stops
// there and is no failure; a write that moves nothing more and gives no
// reason fails as a short write.
uint16_t FileReadAt(FileHandle handle, void* bytes, int64_t count, int64_t offset, int64_t& moved);
uint16_t FileWriteAt(FileHandle handle, const void* bytes, int64_t count, int64_t offset, int64_t& moved);

uint16_t FileTruncate(FileHandle handle, int64_t length);

// Releases the handle, also when the platform reports a failure.
uint16_t FileClose(FileHandle handle);

// The failure code of a platform error number (errno on POSIX, the system
// error code on Windows); `writing` tells write faults from read faults.
uint16_t FailureCodeFor(int error, bool writing);
