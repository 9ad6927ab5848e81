/*
 * Gives the tests scratch directories that go when the process exits, and runs a function in a
 * forked child whose standard output comes back through a pipe. MakeScratchDir records each
 * directory in one shared list and arranges the removal at its first call; CopyForEveryUser takes
 * its directory from there too. RunInChild forks, reads the pipe until it ends and only then
 * collects the exit status.
 */
#include "scratch_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Scratch directories made by this process, removed when it exits normally.
// A forked child that exits (the editors' failure paths call exit) leaves
// them to the parent.
std::vector<std::string>& ScratchDirs() {
    static std::vector<std::string> dirs;
    return dirs;
}
pid_t scratchOwner = 0;

void RemoveScratchDirs() {
    if (getpid() != scratchOwner) return;
    std::error_code ignored;
    for (const std::string& dir : ScratchDirs()) std::filesystem::remove_all(dir, ignored);
}

}  // namespace

std::string MakeScratchDir() {
    std::string made = MakeTempDir();
    // The empty() call has built the static list before atexit registers the handler, so at exit
    // the handler runs before the list is destroyed.
    if (ScratchDirs().empty()) {
        scratchOwner = getpid();
        std::atexit(RemoveScratchDirs);
    }
    ScratchDirs().push_back(made);
    return made;
}

long FileLength(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? long(status.st_size) : -1;
}

bool RunningAsRoot() { return geteuid() == 0; }

std::string CopyForEveryUser(const std::string& path) {
    const std::filesystem::path copy = std::filesystem::path(MakeScratchDir()) / std::filesystem::path(path).filename();
    std::filesystem::copy_file(path, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
    return copy.string();
}

bool ChildCanRunUnprivileged() { return !RunningAsRoot() || getpwnam("nobody") != nullptr; }

ChildResult RunInChild(const std::function<int()>& body, bool asNobody) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) std::abort();
    // Text still buffered here would be copied into the child by fork and written a second time,
    // into the pipe.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[1]);
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        if (asNobody && geteuid() == 0) {
            passwd* nobody = getpwnam("nobody");
            // Groups go first and the user last: after setuid the process has no right left to
            // change its groups.
            if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
                setuid(nobody->pw_uid) != 0)
                _exit(199);
        }
        int status = body();
        std::fflush(nullptr);
        _exit(status);
    }
    // While the parent held a write end, read would never report the end of the output.
    close(pipeEnds[1]);
    ChildResult result;
    char buffer[4096];
    ssize_t count;
    while ((count = read(pipeEnds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, size_t(count));
    close(pipeEnds[0]);
    int status = 0;
    // Waiting comes after the read loop, since a child with more output than the pipe holds blocks
    // until it is read.
    waitpid(child, &status, 0);
    // A child ended by signal 6 gives 134.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}
