/*
 * Reads and writes whole files as exact bytes, and ties a temporary directory to the life of an
 * object. Failures to read or write throw, while the destructor's removal drops its errors.
 */
#include "temp_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

ScopedTempDir::ScopedTempDir() : path(MakeTempDir()) {}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write that fails only then is still seen by the check below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteReadOnlyFile(const std::string& path, std::string_view bytes) {
  namespace fs = std::filesystem;
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  std::error_code missing;
  // A missing file reports unknown permissions, which never equal readOnly, so ReadFileBytes is
  // not reached and cannot throw for it.
  if (fs::status(path, missing).permissions() == readOnly && ReadFileBytes(path) == bytes) return;
  WriteFileBytes(path, bytes);
  fs::permissions(path, readOnly);
}
