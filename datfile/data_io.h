// Data files in and out through the platform's file operations. Input is read
// from its start to its end, whatever size the file system reports, so pipes,
// FIFOs and standard input ("-") read as well as files. Data files are
// written by replace_file.h.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "datfile_platform.h"

// Set at start when standard input was closed (StandardStreamsFilled): "-"
// is then refused rather than read as the null device.
inline bool standardInputClosed = false;

// An input open for reading (shared with other readers, an editor included).
struct InputFile {
    std::string name;  // for messages: the path, or "standard input"
    FileHandle handle = kClosedFile;
    bool standardInput = false;
    std::FILE* spool = nullptr;  // a copy of a stream that must be read twice
    bool readingSpool = false;
    // Small reads are served from a large piece read ahead, so that a file
    // read slot by slot costs one system call per piece, not per slot.
    std::vector<char> piece;
    size_t pieceAt = 0, pieceEnd = 0;
    bool ended = false;  // a read came short: the end, never read past again
};

// Opens `path`, or standard input for "-". False with `error` set
// ("PATH: no such file", "standard input: closed") when it cannot.
bool OpenInput(const std::string& path, InputFile& input, std::string& error);

// Reads up to `count` bytes, fewer only at the end. False with `error` set.
// Reads ahead: the handle stands past what was read.
bool ReadInput(InputFile& input, void* bytes, size_t count, size_t& moved, std::string& error);

// Makes the next ReadInput start from the beginning again. Call
// KeepForRereading before the first read: a pipe is kept in a temporary
// file as it is read. False with `error` set.
bool KeepForRereading(InputFile& input, std::string& error);
bool RereadInput(InputFile& input, std::string& error);

void CloseInput(InputFile& input);

// The whole of `path` (as OpenInput takes it) in `bytes`. False with `error`
// set.
bool ReadWholeInput(const std::string& path, std::string& bytes, std::string& error);
