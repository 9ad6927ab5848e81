/*
 * Gives tests scratch directories that vanish at exit, copies of programs with wider permissions,
 * and a way to run code in a forked child. The copies are placed in a fresh scratch directory, so
 * the same exit handler removes them. The child's output comes back through a pipe and its end as
 * one number. A forked child inherits the directory list and the handler, so the recorded process
 * id decides who may clean up.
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
    // The error_code overload reports failure without throwing, as an exception leaving an exit
    // handler would terminate the process.
    std::error_code ignored;
    for (const std::string& dir : ScratchDirs()) std::filesystem::remove_all(dir, ignored);
}

}  // namespace

std::string MakeScratchDir() {
    std::string made = MakeTempDir();
    // The list is empty only on the first call, so the handler is registered once. This call also
    // constructs the list before atexit, so it is destroyed only after the handler has run.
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

namespace {

void OpenToEveryUser(const std::filesystem::path& path) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
}

// A script that starts a program of the build by its path (an emulator's
// wrapper: exec 'qemu' 'BUILD/leveledit' "$@") gets that program copied
// beside it and its path changed to the copy's, so that it runs for every
// user too; paths outside the build (/usr: the emulator) stay.
std::string WithCopiedPrograms(std::string script, const std::filesystem::path& directory) {
    if (script.rfind("#!", 0) != 0) return script;
    for (size_t open = script.find("'/"); open != std::string::npos; open = script.find("'/", open + 1)) {
        const size_t close = script.find('\'', open + 1);
        if (close == std::string::npos) break;
        const std::string named = script.substr(open + 1, close - open - 1);
        if (named.rfind("/usr/", 0) == 0 || !std::filesystem::is_regular_file(named)) continue;
        // The suffix keeps the copy from overwriting the script when both have the same name:
        // 'BUILD/leveledit' becomes leveledit.program beside the script leveledit.
        const std::filesystem::path copy = directory / (std::filesystem::path(named).filename().string() + ".program");
        std::filesystem::copy_file(named, copy, std::filesystem::copy_options::overwrite_existing);
        OpenToEveryUser(copy);
        script.replace(open + 1, named.size(), copy.string());
    }
    return script;
}

}  // namespace

std::string CopyForEveryUser(const std::string& path) {
    const std::filesystem::path directory = MakeScratchDir();
    const std::filesystem::path copy = directory / std::filesystem::path(path).filename();
    std::filesystem::copy_file(path, copy);
    const std::string text = ReadFileBytes(copy.string());
    const std::string script = WithCopiedPrograms(text, directory);
    if (script != text) WriteFileBytes(copy.string(), script);
    OpenToEveryUser(copy);
    return copy.string();
}

bool ChildCanRunUnprivileged() { return !RunningAsRoot() || getpwnam("nobody") != nullptr; }

ChildResult RunInChild(const std::function<int()>& body, bool asNobody) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) std::abort();
    // Output still buffered here would be duplicated into the child and written twice.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[1]);
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        // Groups go first, because after setuid the process may no longer change them.
        if (asNobody && geteuid() == 0) {
            passwd* nobody = getpwnam("nobody");
            if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
                setuid(nobody->pw_uid) != 0)
                _exit(199);
        }
        int status = body();
        // _exit runs no exit handlers and flushes no stdio buffers, hence the flush by hand.
        std::fflush(nullptr);
        _exit(status);
    }
    // While the parent holds a write end, read never reports the end of output.
    close(pipeEnds[1]);
    ChildResult result;
    char buffer[4096];
    ssize_t count;
    while ((count = read(pipeEnds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, size_t(count));
    close(pipeEnds[0]);
    int status = 0;
    // Waiting comes after reading, since a child blocked on a full pipe would never exit.
    waitpid(child, &status, 0);
    // Exit status 3 gives 3; death by signal 9 gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}
