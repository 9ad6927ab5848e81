// Whole files in and out through the platform's file operations. A data file
// is never written in place: the new bytes go into a file beside it, which is
// flushed and then renamed over it, so a failure leaves the old file whole.
#pragma once
#include <cstdint>
#include <string>

// What a failure code of the file operations means, in words.
std::string FailureText(uint16_t code);

// Reads the whole file (shared with other readers, an editor included).
// False with `error` set ("PATH: no such file") when it cannot.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error);

// True when `path` names something that exists (or may not be looked at).
bool PathExists(const std::string& path);

// Replaces (or creates) the file at `path` with `bytes`. Refused, with the
// file left as it is, when a program holds it open the way the editors do
// or it may not be written.
bool WriteDataFile(const std::string& path, const std::string& bytes, std::string& error);

// The name of the file the new bytes go into before they replace `path`.
std::string NewFileBeside(const std::string& path);
