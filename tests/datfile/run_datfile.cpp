/*
 * Starts a child process, waits for it to end and hands back its status with what it wrote to
 * standard output and error. RunDatfile picks the command line, with or without a launcher, and
 * leaves the work to RunProgram, which blocks until the child is done. The launcher is asked for
 * on each call, and the same answer decides how commands are quoted for sh and how paths are
 * expected in messages. The remaining helpers list and sort names so that tests can compare them.
 */
#include "run_datfile.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "temp_files.h"
#include "term_session.h"

extern char** environ;

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
                     const std::string& input, const std::vector<std::pair<std::string, std::string>>& env) {
    // Files, not pipes, carry the streams: big outputs cannot stall the child.
    ScopedTempDir streams;
    const std::string inPath = streams.File("in"), outPath = streams.File("out"), errPath = streams.File("err");
    WriteFileBytes(inPath, input);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        // The "=" belongs to the match: an override of PATH drops "PATH=/bin" but keeps
        // "PATHEXT=x".
        for (const auto& [name, value] : env) replaced = replaced || text.rfind(name + "=", 0) == 0;
        if (!replaced) environment.push_back(text);
    }
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    // envp points into the strings of environment, so that vector must not change from here until
    // the spawn; argv depends on argStrings in the same way.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStrings) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added, so the streams are open before the child
    // changes directory.
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = -1;
    // posix_spawnp returns the error number itself, which is why strerror gets started and not
    // errno.
    const int started = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(started));
    int status = 0;
    // A signal arriving in the test process can interrupt the wait; the loop then waits again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    RunResult result;
    // A child ended by SIGPIPE, signal 13, gives 141, as a shell would report it.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFileBytes(outPath);
    result.err = ReadFileBytes(errPath);
    return result;
}

RunResult RunDatfile(const std::vector<std::string>& args, const std::string& directory, const std::string& input) {
    const std::string launcher = TermSession::Launcher();
    if (launcher.empty()) return RunProgram(DATFILE_PATH, args, directory, input);
    // The launcher becomes the program, so the binary's path moves to the first argument, ahead of
    // the caller's.
    std::vector<std::string> launched{DATFILE_PATH};
    launched.insert(launched.end(), args.begin(), args.end());
    return RunProgram(launcher, launched, directory, input);
}

namespace {

std::string ShellQuoted(const std::string& word) {
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and reopens them: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::string LaunchedDatfileCommand() {
    const std::string launcher = TermSession::Launcher();
    return launcher.empty() ? "" : ShellQuoted(launcher) + " " + ShellQuoted(DATFILE_PATH);
}

std::string AsShown(std::string path) {
    if (!TermSession::Launcher().empty())
        for (char& c : path)
            if (c == '/') c = '\\';
    return path;
}

std::string DatfileDirectory() { return std::filesystem::path(DATFILE_PATH).parent_path().string(); }

std::vector<std::string> DirectoryNames(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> SortedNames(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}
