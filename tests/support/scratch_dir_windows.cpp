// Test helpers on Windows. RunInChild has no fork to run its body in: it
// starts this test program again on the current test alone, and that run,
// working in the same scratch directories, carries out the body at the same
// RunInChild call and ends with its result.
#include "scratch_dir.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace {

// What a child run is told through its environment.
const char kChildCall[] = "TEST_CHILD_CALL";        // which RunInChild call of the test to carry out
const char kChildOutput[] = "TEST_CHILD_OUTPUT";    // handle its standard output goes to from there
const char kChildScratch[] = "TEST_CHILD_SCRATCH";  // the parent's scratch directories, '|' between

std::string CurrentTest() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  return test ? std::string(test->test_suite_name()) + "." + test->name() : std::string();
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool IsChild() { return !Environment(kChildCall).empty(); }

// Scratch directories by the test that made them, in order.
struct Scratch {
  std::string test;
  std::string dir;
};
std::vector<Scratch>& ScratchDirs() {
  static std::vector<Scratch> dirs;
  return dirs;
}

void RemoveScratchDirs() {
  std::error_code ignored;
  for (const Scratch& s : ScratchDirs()) std::filesystem::remove_all(s.dir, ignored);
}

std::vector<std::string> ScratchOf(const std::string& test) {
  std::vector<std::string> dirs;
  for (const Scratch& s : ScratchDirs())
    if (s.test == test) dirs.push_back(s.dir);
  return dirs;
}

// RunInChild calls made so far in the current test.
std::string callsTest;
int calls = 0;

int NextCall() {
  if (callsTest != CurrentTest()) {
    callsTest = CurrentTest();
    calls = 0;
  }
  return calls++;
}

// A child run that ends without reaching its RunInChild call ends with 197,
// so that no result of the body is made up.
struct ChildEndCheck {
  bool bodyRan = false;
  ~ChildEndCheck() {
    if (IsChild() && !bodyRan) {
      std::fflush(nullptr);
      _exit(197);
    }
  }
} childEndCheck;

[[noreturn]] void RunBodyHere(const std::function<int()>& body) {
  childEndCheck.bodyRan = true;
  HANDLE out = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(Environment(kChildOutput).c_str(), nullptr, 10)));
  std::fflush(nullptr);
  SetStdHandle(STD_OUTPUT_HANDLE, out);
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(out), _O_WRONLY | _O_BINARY);
  if (descriptor >= 0) _dup2(descriptor, 1);
  int status = body();
  std::fflush(nullptr);
  _exit(status);
}

HANDLE Inheritable(HANDLE handle) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
  return copy;
}

}  // namespace

std::string MakeScratchDir() {
  const std::string test = CurrentTest();
  if (IsChild()) {
    // The parent's directories, in the order the test made them.
    std::vector<std::string> parents;
    const std::string list = Environment(kChildScratch);
    for (size_t start = 0; start < list.size();) {
      size_t end = list.find('|', start);
      if (end == std::string::npos) end = list.size();
      parents.push_back(list.substr(start, end - start));
      start = end + 1;
    }
    const size_t made = ScratchOf(test).size();
    std::string dir = made < parents.size() ? parents[made] : MakeTempDir();
    ScratchDirs().push_back({test, dir});
    return dir;
  }
  std::string made = MakeTempDir();
  if (ScratchDirs().empty()) std::atexit(RemoveScratchDirs);
  ScratchDirs().push_back({test, made});
  return made;
}

long FileLength(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? -1 : long(size);
}

bool RunningAsRoot() { return false; }

// Whether a read-only file really cannot be opened for writing here. (Under
// wine run by root it can: wine opens files with the Unix user's rights.)
bool ChildCanRunUnprivileged() {
  static int bound = -1;
  if (bound < 0) {
    const std::filesystem::path probe = std::filesystem::path(MakeTempDir()) / "read-only";
    WriteFileBytes(probe.string(), "r");
    SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_READONLY);
    HANDLE handle = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bound = handle == INVALID_HANDLE_VALUE ? 1 : 0;
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::error_code ignored;
    std::filesystem::remove_all(probe.parent_path(), ignored);
  }
  return bound == 1;
}

ChildResult RunInChild(const std::function<int()>& body, bool) {
  const int call = NextCall();
  if (IsChild()) {
    if (call == std::atoi(Environment(kChildCall).c_str())) RunBodyHere(body);
    std::fprintf(stderr, "RunInChild: call %d is not the one this child runs\n", call);
    std::fflush(nullptr);
    _exit(198);
  }

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) std::abort();
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE log = Inheritable(GetStdHandle(STD_ERROR_HANDLE));  // the child's own test output

  std::string scratch;
  for (const std::string& dir : ScratchOf(CurrentTest())) scratch += (scratch.empty() ? "" : "|") + dir;
  SetEnvironmentVariableA(kChildCall, std::to_string(call).c_str());
  SetEnvironmentVariableA(kChildOutput, std::to_string(reinterpret_cast<uintptr_t>(writeEnd)).c_str());
  SetEnvironmentVariableA(kChildScratch, scratch.c_str());

  wchar_t self[32768];
  GetModuleFileNameW(nullptr, self, 32768);
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --gtest_filter=";
  for (char ch : CurrentTest()) commandLine += wchar_t(static_cast<unsigned char>(ch));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = log;
  startup.hStdError = log;
  PROCESS_INFORMATION process = {};
  std::fflush(nullptr);
  const BOOL created = CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                      &process);
  SetEnvironmentVariableA(kChildCall, nullptr);
  SetEnvironmentVariableA(kChildOutput, nullptr);
  SetEnvironmentVariableA(kChildScratch, nullptr);
  CloseHandle(writeEnd);
  CloseHandle(nul);
  if (log) CloseHandle(log);
  if (!created) std::abort();

  ChildResult result;
  char buffer[4096];
  DWORD count = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &count, nullptr) && count > 0) result.output.append(buffer, count);
  CloseHandle(readEnd);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  result.exitCode = int(status);
  return result;
}
