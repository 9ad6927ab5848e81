// Test helpers: a scratch directory per test, and running a piece of code in
// a child process (optionally as an unprivileged user) to see how it ends and
// what it writes to standard output.
#pragma once
#include <functional>
#include <string>

#include "temp_files.h"

// A MakeTempDir() directory, removed with its contents when the test program
// exits (tests that chdir into it cannot remove it on the way).
std::string MakeScratchDir();
long FileLength(const std::string& path);

struct ChildResult {
    int exitCode;        // exit status, or 128 + signal
    std::string output;  // what the child wrote to standard output
};

// Runs body in a forked child with stdout captured; body's return value is the
// exit status unless it ends the process itself. With asNobody, the child
// drops to the user "nobody" first (when running as root).
ChildResult RunInChild(const std::function<int()>& body, bool asNobody = false);

bool RunningAsRoot();

// A copy of the file at path, readable and executable by all (0755), in a new
// scratch directory that every user may enter: for a program that runs as another
// user while the build lies where that user cannot reach (a home directory
// of mode 0700, say). Throws when the file cannot be copied.
std::string CopyForEveryUser(const std::string& path);

// True when RunInChild(body, true) runs body bound by file permissions, not
// with the powers of root: on POSIX the tests do not run as root, or the user
// nobody is there to drop to.
bool ChildCanRunUnprivileged();
