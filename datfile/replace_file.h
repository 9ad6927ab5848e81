// Replacing a data file whole, for every command that writes one (import,
// demo, merge).
//
//   bool ReplaceFile(path, write, error)
//
// 1. Follows `path` through symbolic links to the file it names, so a link
//    stays a link and the file it points to is replaced. Only a regular file
//    or a missing one is written: a directory, a FIFO, a device, a link to a
//    missing file, a loop of links are refused.
// 2. An existing file is opened as the editors do, taking their lock, and held
//    to the end: an editor or another datfile that comes meanwhile is
//    refused. A file with more than one name (hard links) is refused, since
//    its other names would keep the old bytes.
// 3. Creates the new file beside it under a unique name (TARGET.datfile-XXXXXX),
//    exclusively, and takes the editors' lock on it too; it is removed on every
//    failure and at every signal that ends the process, while its name still
//    names it. An existing file's mode, owner, group and extended attributes
//    (its ACL among them) go to the new file, or the import is refused.
// 4. Calls `write`, which puts the bytes into the new file (WriteNewFile) and
//    may give up with a message of its own.
// 5. Flushes the new file and puts it in place: renamed over the old one, or,
//    for a missing target, given the name only while nothing has it (another
//    program's file that came meanwhile is never replaced). A missing target
//    thus appears whole or not at all, locked from before its name appears
//    until the end. Then the directory is flushed.
//
// False with `error` set, one line naming the file, when the file was not
// replaced; it is then as it was (and a file that did not exist still does
// not). Running out of memory is such a refusal too ("out of memory").
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "datfile_platform.h"

// The file being written in place of `target`.
struct NewFile {
    FileHandle handle = kClosedFile;
    std::string name;
    std::string target;
    bool writeFailed = false;  // set by WriteNewFile: the message is about the new file
};

// Writes `count` bytes at `offset` of the new file. False with `error` set
// ("DIR/LEVEL1.DAT: disk full or file too large; left as it is").
bool WriteNewFile(NewFile& file, uint64_t offset, const void* bytes, size_t count, std::string& error);

using NewFileWriter = std::function<bool(NewFile& file, std::string& error)>;

bool ReplaceFile(const std::string& path, const NewFileWriter& write, std::string& error);

// The refusal ReplaceFile gives for `path` because of what it names (a
// directory, a FIFO, a link to a missing file ...), or "" when it names a
// regular file or nothing: for a command that reads much before it writes.
std::string RefusalOfTarget(const std::string& path);

// Replaces (or creates) the file at `path` with `bytes`.
bool WriteDataFile(const std::string& path, const std::string& bytes, std::string& error);
