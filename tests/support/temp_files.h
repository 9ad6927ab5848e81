// Temporary directories and whole-file bytes for the tests.
#pragma once
#include <string>
#include <string_view>

std::string MakeTempDir();  // a new directory of its own (POSIX: under /tmp, mode 0777)

// MakeTempDir() that removes the directory and its contents when it goes.
struct ScopedTempDir {
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  std::string File(const std::string& name) const { return path + "/" + name; }
  const std::string path;
};

std::string ReadFileBytes(const std::string& path);  // throws if unreadable
void WriteFileBytes(const std::string& path, std::string_view bytes);  // throws on failure
// WriteFileBytes, then the file made read-only for all (0444). A read-only
// file that holds these bytes already is left as it is: on Windows a
// RunInChild child goes through its test again up to that call, in the
// same directory, where the parent has made the file so.
void WriteReadOnlyFile(const std::string& path, std::string_view bytes);
