// The platform's file operations under RecordFile: open, length, reads and
// writes at a byte offset, cutting, flushing and closing. Each returns 0 or a
// failure code of recfile.h, so nothing above this layer sees the platform's
// own error numbers.
#pragma once
#include <cstdint>

using FileHandle = intptr_t;
constexpr FileHandle kClosedFile = -1;

// Opens an existing file for reading and writing, for this process alone:
// a file that another program holds open this way is access denied (code 5).
uint16_t FileOpenExisting(const char* name, FileHandle& handle);

// Creates a new file for reading and writing, held as FileOpenExisting holds
// it. When the name exists already (it appeared since a failed open), opens
// that file as FileOpenExisting does; an existing file is never cut. A
// symbolic link to a missing file is not followed: access denied.
uint16_t FileCreate(const char* name, FileHandle& handle);

// Opens an existing file for reading only, shared with other programs.
uint16_t FileOpenForReading(const char* name, FileHandle& handle);

// The file's length as it is now (another program may have changed it):
// asked at every AtEnd outside read-ahead and before every slot write, so it
// keeps no copy of its own.
uint16_t FileLength(FileHandle handle, int64_t& length);

// Moves up to count bytes at offset, retrying interrupted and partial calls;
// `moved` tells how many moved. A read that meets the end of the file stops
// there and is no failure; a write that moves nothing more and gives no
// reason fails as a short write.
uint16_t FileReadAt(FileHandle handle, void* bytes, int64_t count, int64_t offset, int64_t& moved);
uint16_t FileWriteAt(FileHandle handle, const void* bytes, int64_t count, int64_t offset, int64_t& moved);

uint16_t FileTruncate(FileHandle handle, int64_t length);

// Puts what was written to the handle on the device before returning;
// WriteSlot calls it after every completed slot write. A failure is a write
// failure (FailureCodeFor with `writing`): an I/O error is 160.
uint16_t FileFlush(FileHandle handle);

// Releases the handle, also when the platform reports a failure.
uint16_t FileClose(FileHandle handle);

// Renames `from` over `to`, replacing it whole (both in one directory).
uint16_t FileReplace(const char* from, const char* to);

// Removes a file.
uint16_t FileRemove(const char* name);

// The failure code of a platform error number (errno on POSIX, the system
// error code on Windows); `writing` tells write faults from read faults.
uint16_t FailureCodeFor(int error, bool writing);

// Standard input, output and error carry bytes as they are: no line end is
// turned into another (Windows' C runtime makes LF into CR LF otherwise).
// Where standard output or error is a console, the console shows UTF-8 until
// the process ends, when the code page it had comes back, and that stream is
// fully buffered: a program that writes to both flushes standard output
// before it writes to standard error, and standard error after. For datfile,
// whose output is UTF-8 text and whose JSON and files pass through these
// streams.
void StandardStreamsAsBytes();

// The program's arguments in UTF-8, as the file operations take names: on
// Windows from the wide command line (main's own are in the ANSI code page,
// which cannot hold every name), elsewhere argc and argv as they are. Leaves
// them as they are when the wide command line cannot be had.
void ArgumentsAsUtf8(int& argc, char**& argv);
