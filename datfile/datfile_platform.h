// datfile's own platform operations, beside the record files' (file_ops.h):
// its standard streams and arguments, reading any readable file to its end,
// and putting a data file in place by a new one written beside it. POSIX and
// Windows each carry them out in a file of their own; the editors call none.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "file_ops.h"

// Codes of datfile's own, beyond the failure codes, for causes that its
// messages name.
constexpr uint16_t kNameBusy = 1001;      // a mount point (a bind-mounted file): no rename over it
constexpr uint16_t kNameTaken = 1002;     // another program made a file under the name meanwhile

// ------------------------------------------------ standard streams and arguments

// Gives standard input, output and error the null device where they are
// closed, so that no file opened later takes their place. Tells whether
// standard input was closed: reading "-" is then a refusal.
bool StandardStreamsFilled();

// Standard input, output and error carry bytes as they are: no line end is
// turned into another (Windows' C runtime makes LF into CR LF otherwise).
void StandardStreamsAsBytes();

// Writes `count` bytes of UTF-8 text to the stream; false when they do not
// all go (errno set). To a file or a pipe they go as they are, through the
// stream's buffer: a program that writes to standard output and error flushes
// standard output before it writes to standard error, and standard error
// after. On Windows, where the stream is a console, they go at once as UTF-16
// through the console's wide-character output, whatever its code page (what
// the stream's buffer held goes first), and a character that the bytes end in
// the middle of waits for its rest, which the next write to that stream brings.
bool WriteText(std::FILE* stream, const char* bytes, size_t count);

// The program's arguments in UTF-8, as the file operations take names: on
// Windows from the wide command line (main's own are in the ANSI code page,
// which cannot hold every name), elsewhere argc and argv as they are. Leaves
// them as they are when the wide command line cannot be had.
void ArgumentsAsUtf8(int& argc, char**& argv);

// Writes beyond the file size limit fail (as a short write) rather than end
// the process.
void IgnoreFileSizeSignal();

// The path as the platform writes it (on Windows with \ only) and the
// separator that joins a directory and a name.
std::string NativePath(std::string path);
char PathSeparator();

// ------------------------------------------------ reading

// Opens an existing file for reading only, shared with other programs.
uint16_t FileOpenForReading(const char* name, FileHandle& handle);

// Standard input as a handle for FileReadNext; never closed.
FileHandle StandardInputHandle();

// Reads up to `count` bytes from where the handle stands, fewer only at the
// end (of a file, a pipe, a terminal's input).
uint16_t FileReadNext(FileHandle handle, void* bytes, int64_t count, int64_t& moved);

// Moves the handle back to the start; fails (seek error) on a pipe.
uint16_t FileRewind(FileHandle handle);

// ------------------------------------------------ what a name is

enum PathKind {
    kPathMissing,        // nothing under the name (a missing last name only)
    kPathRegular,        // a regular file, after following links
    kPathDirectory,
    kPathOther,          // a FIFO, a device node, a socket
    kPathDanglingLink,   // a symbolic link to a missing file
    kPathLinkLoop,       // symbolic links that lead round in a loop
    kPathNotDirectory,   // a name on the path is a file, not a directory
    kPathUnreadable,     // cannot be looked at: `code` tells why
};

// What `name` names, links followed; `code` is set for kPathUnreadable.
PathKind KindOfPath(const char* name, uint16_t& code);

// The file a name leads to: a symbolic link followed, link by link, to the
// name of the file it points to (which may not exist). Other names as given.
std::string LinkFollowed(const std::string& name);

// Whether the open file is a regular file.
uint16_t FileIsRegular(FileHandle handle, bool& regular);

// Whether this process may write the file at `name` (its permissions and the
// file system, not a lock).
bool FileMayBeWritten(const char* name);

// Whether another program holds the file at `name` open as the editors do
// (their lock on POSIX, an open for writing on Windows). A missing or
// unreadable file is not held.
bool FileHeldElsewhere(const char* name);

// Whether `name` names the file open as `handle` now (`same`); a name that
// names nothing is not it. On Windows the file's id comes from its id
// information where the system gives it (the only one a redirected standard
// input has under wine), else from its file information.
uint16_t NameIsFileOpen(const char* name, FileHandle handle, bool& same);

// How many names (hard links) the open file has.
uint16_t FileLinkCount(FileHandle handle, int64_t& links);

// Makes a directory (not its parents).
uint16_t DirectoryCreate(const char* name);

// ------------------------------------------------ new files put in place

// Creates a new file named `name` followed by a suffix of its own, for
// reading and writing: exclusively, never through a link, never a name that
// exists, with the permissions a new file gets in that directory. `name`
// comes back whole.
uint16_t FileCreateUnique(std::string& name, FileHandle& handle);

// Gives `to` everything of `from` but its bytes: mode, owner and group
// (where the process may set them: a refusal to set the owner is no
// failure), and its extended attributes, the access ACL among them; removes
// attributes `to` has that `from` has not. An attribute that cannot be set is
// a failure, `attribute` naming it. Windows: the new file keeps the
// permissions it inherited.
uint16_t FileKeepAttributes(FileHandle from, FileHandle to, std::string& attribute);

// Renames `from` over `to` while `held`, the open and locked `to`, keeps
// others out; `held` is closed (and set to kClosedFile) either way. On POSIX
// the lock is held across the rename; on Windows, where an open file cannot be
// renamed over, it is closed first, and a file another program opens in
// between makes the rename fail. A mount point is kNameBusy.
uint16_t FileReplaceHeld(const char* from, const char* to, FileHandle& held);

// Gives the file named `from` the name `to` where `to` names nothing, and
// fails with kNameTaken when it names anything (never replacing it); `from`
// is gone afterwards. The file may stay open meanwhile.
uint16_t FilePutAtNewName(const char* from, const char* to);

// Removes a file.
uint16_t FileRemove(const char* name);

// The new file `name`, open as `handle`, is removed when a signal that ends
// the process by default arrives (a break or the console closing on
// Windows), before the process ends by it: only while the name still names
// that very file. nullptr forgets it.
void RemoveOnEndingSignal(const char* name, FileHandle handle);

// Holds the ending signals back (true) until released (false), so a rename
// and the forgetting of the file to remove happen together.
void HoldEndingSignals(bool hold);

// Opens `name` for writing bytes as they are (the file show and export write
// with -o in place of standard output), made when missing and emptied when it
// exists. Null with `error` set (the system's words) when it cannot.
std::FILE* OpenOutputFile(const std::string& name, std::string& error);

// ------------------------------------------------ editing in the user's editor

// The directory scratch files go in: TMPDIR when set (POSIX), else the
// system's (/tmp; on Windows the user's temporary directory).
std::string ScratchDirectory();

// Creates a new file in ScratchDirectory() named `stem`, a unique part and
// `suffix` (datfile-LEVEL1.DAT-k3Xq9Z.json): exclusively, never through a
// link, readable and writable by its owner alone (mode 600; on Windows the
// user's temporary directory is the user's own). Gives it as a stream for
// writing and reading (bytes as they are) and as the stream's handle, for
// RemoveOnEndingSignal; closing the stream closes the handle. Null with
// `error` set (the system's words) when it cannot.
std::FILE* ScratchFileCreate(const std::string& stem, const std::string& suffix, std::string& name,
                             FileHandle& handle, std::string& error);

// The editor the user chose: VISUAL, else EDITOR (either only when not
// empty), else vi (on Windows notepad).
std::string UsersEditor();

// How an editor run ended.
struct EditorEnd {
    bool started = false;  // false: it could not be started at all (`error` tells why)
    int status = 0;        // its exit status
    int signal = 0;        // the signal that ended it (POSIX), else 0
    std::string signalName;  // its description ("Killed")
    std::string error;
};

// Runs `editor`, a command line as the shell takes it (an editor with
// options of its own works), on the file `name`, given as an argument of its
// own and never as part of the command's text: on POSIX
// /bin/sh -c 'EDITOR "$1"' sh NAME; on Windows the command line with the name
// in quotes after it (a Windows name holds no quote). Waits for it to end.
// Meanwhile a Ctrl-C (SIGINT, SIGQUIT, a console break) goes to the editor
// alone; this process goes on.
EditorEnd RunEditor(const std::string& editor, const std::string& name);

// Whether standard input is a terminal (a console), to ask a question on.
bool StandardInputIsTerminal();

// Reads one line typed at that terminal, its line end left out (on Windows
// from the console in UTF-16, given as UTF-8). False at the end of the input.
bool ReadTerminalLine(std::string& line);

// ------------------------------------------------ other programs

// Runs the program `arguments[0]`, looked up on the PATH, with the other
// arguments as they are: standard input the null device, standard error
// ours, what it writes on standard output back in `output`, its exit status
// in `status` (128 + the signal that ended it on POSIX). kNoSuchFile when no
// such program can be started.
uint16_t ProgramRun(const std::vector<std::string>& arguments, std::string& output, int& status);

// The environment variable `name` in UTF-8; "" when it is not set.
std::string EnvironmentValue(const char* name);
