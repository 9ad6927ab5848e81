// The platform's file operations under RecordFile: open, length, reads and
// writes at a byte offset, cutting, flushing and closing. Each returns 0 or a
// failure code of failure_codes.h, so nothing above this layer sees the platform's
// own error numbers.
#pragma once
#include <cstdint>

using FileHandle = intptr_t;
constexpr FileHandle kClosedFile = -1;

// Opens an existing file for reading and writing, for this process alone:
// a file that another program holds open this way, or holds a lock on, is
// access denied (code 5). Once it holds the file, it makes sure the name
// still names that file (no other file was put under the name in between),
// and opens the name again if not; when the name cannot be looked up then,
// the open fails with that failure's code.
uint16_t FileOpenExisting(const char* name, FileHandle& handle);

// What tells one file from another: device and inode number on POSIX, the
// volume's serial number and the file index on Windows.
struct FileIdentity {
    uint64_t volume;
    uint64_t file;
};

// The identity of an open file; it stays the same while the handle is open,
// whatever happens to the name it was opened by.
uint16_t FileIdentityOf(FileHandle handle, FileIdentity& identity);

// Whether `name` names the file of that identity now (`same`). A name that
// names nothing is no failure (`same` false); any other failure to look the
// name up is returned as reading's failure code (an I/O error is 161). One
// look-up of the name (stat) on POSIX.
uint16_t FileNamesIdentity(const char* name, const FileIdentity& identity, bool& same);

// Takes the whole of this process's hold on an open file, without waiting:
// on POSIX an exclusive flock and an exclusive record lock (F_OFD_SETLK,
// whole file) owned by the open file, so that a program holding either kind
// is refused with access denied (5) and neither kind of locker gets in while
// the handle is open. Where the file system cannot lock (ENOLCK, EOPNOTSUPP,
// ENOSYS, EINVAL), the file is used without that lock. Released when the
// handle closes. On Windows the share mode of the open holds the file
// already: nothing to do. FileOpenExisting and FileCreate call it.
uint16_t FileLock(FileHandle handle);

// Creates a new file for reading and writing, held as FileOpenExisting holds
// it, and flushes its directory so that the new name survives a crash. A
// create that fails after making the file removes it again. When the name exists already (it appeared since a failed open), opens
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

// ------------------------------------------------ datfile's streams and replacements
//
// datfile reads any readable file to its end (pipes and standard input too)
// and replaces a data file by writing a new one beside it and renaming it over
// the old. The editors call none of these.
#include <string>

// Creates a new file named `name` followed by a suffix of its own, for
// reading and writing: exclusively, never through a link, never a name that
// exists. `name` comes back whole. Not locked: nobody else knows the name.
uint16_t FileCreateUnique(std::string& name, FileHandle& handle);

// Gives `to` the mode bits of `from`, and its owner and group where the
// process may set them (a refusal to set the owner is no failure).
uint16_t FileKeepModeAndOwner(FileHandle from, FileHandle to);

// How many names (hard links) the open file has.
uint16_t FileLinkCount(FileHandle handle, int64_t& links);

// Whether `name` still names the open file (it was not replaced meanwhile).
uint16_t FileNamesHandle(const char* name, FileHandle handle, bool& same);

// Renames `from` over `to` while `held`, the open and locked `to`, keeps
// others out; `held` is closed (and set to kClosedFile) either way. On POSIX
// the lock is held across the rename; on Windows, where an open file cannot be
// renamed over, it is closed first, and a file another program opens in
// between makes the rename fail.
uint16_t FileReplaceHeld(const char* from, const char* to, FileHandle& held);

// Puts the directory's entries on the device, so a rename in it survives a
// crash of the machine. Where the platform cannot (or need not), 0.
uint16_t DirectoryFlush(const char* directory);

// Makes a directory (not its parents).
uint16_t DirectoryCreate(const char* name);

// The file a name leads to: a symbolic link followed, link by link, to the
// name of the file it points to (which may not exist). Other names as given.
std::string LinkFollowed(const std::string& name);

// Writes beyond the file size limit fail (as a short write) rather than end
// the process.
void IgnoreFileSizeSignal();

// Names removed when an ending signal (interrupt, termination, hang-up)
// arrives, before the process ends by that signal; nullptr for none.
void RemoveOnEndingSignal(const char* first, const char* second);

// Holds the ending signals back (true) until released (false), so a rename
// and the forgetting of the names to remove happen together.
void HoldEndingSignals(bool hold);

// Standard input as a handle for FileReadNext; never closed.
FileHandle StandardInputHandle();

// Reads up to `count` bytes from where the handle stands, fewer only at the
// end (of a file, a pipe, a terminal's input).
uint16_t FileReadNext(FileHandle handle, void* bytes, int64_t count, int64_t& moved);

// Moves the handle back to the start; fails (seek error) on a pipe.
uint16_t FileRewind(FileHandle handle);

// The path as the platform writes it (on Windows with \ only) and the
// separator that joins a directory and a name.
std::string NativePath(std::string path);
char PathSeparator();
