// The platform's file operations under RecordFile: open, length, reads and
// writes at a byte offset, cutting, flushing and closing; and the identity
// check and the directory flush, which datfile's replacements use as well.
// Each returns 0 or a failure code of failure_codes.h, so nothing above this
// layer sees the platform's own error numbers.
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

// Keeps every other program from opening the file or cutting it by its name
// until FileLetOthersIn: their open or truncate waits until then. True when
// held. Where it cannot be had, false, and no failure: another program holds
// the file open for writing already, the file is not this user's, or the
// platform or file system gives no such hold (on Linux it is a write lease,
// whose break is told by SIGURG, ignored by default). On Windows the share
// mode of the open keeps other writers out the whole time: always true.
bool FileKeepOthersOut(FileHandle handle);
void FileLetOthersIn(FileHandle handle);

// When the file was last written, in milliseconds of the system's clock
// (the one FileClockNow reads): another program's new file tells by it
// whether it was written just now.
uint16_t FileWrittenAt(FileHandle handle, int64_t& milliseconds);
int64_t FileClockNow();

// Waits about that many milliseconds (less when a signal comes): the pause
// between two looks at a file that another program is still writing.
void FilePause(int milliseconds);

// Puts what was written to the handle on the device before returning;
// WriteSlot calls it after every completed slot write. A failure is a write
// failure (FailureCodeFor with `writing`): an I/O error is 160.
uint16_t FileFlush(FileHandle handle);

// Releases the handle, also when the platform reports a failure.
uint16_t FileClose(FileHandle handle);

// Whether `name` still names the open file: it was not renamed away or
// replaced by another file since it was opened (FileIdentityOf and
// FileNamesIdentity; a name that names nothing is not the same, any other
// failure to look it up is returned). On Windows a file open without delete
// sharing cannot be renamed or replaced: the name still names it.
uint16_t FileNamesHandle(const char* name, FileHandle handle, bool& same);

// Puts the entries of the directory that holds `name` on the device, so that a
// new name or a rename there survives a crash of the machine. Where the
// platform or the file system cannot (or need not), 0; only a failure of the
// device is a failure (a write fault).
uint16_t DirectoryFlush(const char* name);

// The failure code of a platform error number (errno on POSIX, the system
// error code on Windows); `writing` tells write faults from read faults.
uint16_t FailureCodeFor(int error, bool writing);
