// Replacing a data file whole, for every command that writes one (import,
// demo, and any that writes a file from others).
//
//   bool ReplaceFile(path, write, error)
//
// 1. Follows `path` through symbolic links to the file it names, so a link
//    stays a link and the file it points to is replaced.
// 2. Opens that file as the editors do, taking their lock (a new file is
//    created empty and locked, so nobody takes the name meanwhile), and holds
//    it to the end: an editor or another datfile that comes meanwhile is
//    refused. A file with more than one name (hard links) is refused, since
//    its other names would keep the old bytes.
// 3. Creates the new file beside it under a unique name, exclusively (never
//    through a link), with the old file's mode, owner and group, and removes
//    it on every failure and at an interrupt, termination or hang-up.
// 4. Calls `write`, which puts the bytes into the new file (WriteNewFile) and
//    may give up with a message of its own.
// 5. Flushes the new file, renames it over the old one and flushes the
//    directory. Until the rename the old file is untouched.
//
// False with `error` set, one line naming the file, when the file was not
// replaced; it is then as it was (and a file that did not exist still does
// not).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "file_ops.h"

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
