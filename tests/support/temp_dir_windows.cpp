// MakeTempDir on Windows: a new directory in the user's temporary directory.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "temp_files.h"

std::string MakeTempDir() {
  static unsigned counter = 0;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char name[64];
    // The static counter keeps names apart when two calls of one process fall in the same clock
    // tick.
    std::snprintf(name, sizeof name, "e2e-%lu-%llu-%u", GetCurrentProcessId(),
                  static_cast<unsigned long long>(GetTickCount64()), counter++);
    std::error_code error;
    const std::filesystem::path made = base / name;
    // For a directory that exists already this returns false with no error set, so the loop goes
    // on to the next name; a real error throws below.
    if (std::filesystem::create_directory(made, error)) return made.string();
    if (error) throw std::runtime_error("cannot make " + made.string() + ": " + error.message());
  }
  throw std::runtime_error("no free temporary directory name in " + base.string());
}
