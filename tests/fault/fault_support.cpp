/*
 * Supplies the fault tests with known starting data and with judgements on how a run ended. A test
 * takes its input bytes from a cached demo run, lets a program work on a copy, then compares the
 * file left behind slot by slot and the terminal setting by setting. The checks return assertion
 * results that carry the first difference found, so a failing test shows what differed. The CPU
 * figure is a running total, so it is read before and after a run and subtracted.
 */
#include "fault_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "term_session.h"

// POSIX leaves this declaration to the program; passing it on gives the demo run the environment
// of the test process.
extern char** environ;

// The static is initialized by the first call, and a throw leaves it unset, so the next call runs
// the demo again. Both files are read into memory while the temporary directory is still in scope.
// That first call also reaps a child, whose CPU time enters ChildCpuMicros(), so call this before
// taking a starting figure.
const DemoFiles& Demo() {
    static const DemoFiles files = [] {
        ScopedTempDir dir;
        char program[] = DATFILE_PATH;
        char command[] = "demo";
        std::string target = dir.path;
        char* argv[] = {program, command, target.data(), nullptr};
        posix_spawn_file_actions_t quiet;  // its "wrote ..." lines are of no use here
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        int started = posix_spawn(&pid, program, &quiet, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&quiet);
        // posix_spawn returns the error number itself, and pid holds a child to wait for only when
        // it returns 0.
        if (started != 0) throw std::runtime_error("cannot start datfile demo");
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("datfile demo failed");
        return DemoFiles{ReadFileBytes(dir.File("LEVEL1.DAT")), ReadFileBytes(dir.File("RIDDLES.DAT"))};
    }();
    return files;
}

// An empty file gives an empty string, distinct from nullopt, which stands for any failure to
// open.
std::optional<std::string> FileIfPresent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

// The first report in the output counts. Exactly three digits are matched, so the conversion
// cannot overflow: "Runtime error 100 at ReadKey." gives 100.
int ReportedCode(const std::string& output) {
    // Written after the terminal is given back, so its CR LF passes the
    // restored output processing, which may turn the LF into CR LF.
    static const std::regex report("Runtime error ([0-9]{3}) at [^\r\n]+\\.\r\r?\n");
    std::smatch match;
    if (!std::regex_search(output, match, report)) return -1;
    return std::stoi(match[1].str());
}

testing::AssertionResult SameTerminalSettings(const termios& now, const termios& before) {
    if (now.c_iflag != before.c_iflag) return testing::AssertionFailure() << "c_iflag " << now.c_iflag << " was " << before.c_iflag;
    if (now.c_oflag != before.c_oflag) return testing::AssertionFailure() << "c_oflag " << now.c_oflag << " was " << before.c_oflag;
    if (now.c_lflag != before.c_lflag) return testing::AssertionFailure() << "c_lflag " << now.c_lflag << " was " << before.c_lflag;
    if (now.c_cflag != before.c_cflag) return testing::AssertionFailure() << "c_cflag " << now.c_cflag << " was " << before.c_cflag;
    for (size_t i = 0; i < NCCS; ++i)
        if (now.c_cc[i] != before.c_cc[i])
            return testing::AssertionFailure() << "c_cc[" << i << "] " << int(now.c_cc[i]) << " was " << int(before.c_cc[i]);
    return testing::AssertionSuccess();
}

// Slots are judged one by one, so a mix of old and new slots passes. With 776-byte slots, growing
// from 3104 to 3880 bytes allows just those two lengths; 3500 fails the whole-slot test. slotSize
// must not be zero.
testing::AssertionResult SlotsOldOrNew(const std::optional<std::string>& before, const std::string& after,
                                       const std::optional<std::string>& now, size_t slotSize, bool fixedLength) {
    if (!now) {
        if (before) return testing::AssertionFailure() << "the file is gone";
        return testing::AssertionSuccess();
    }
    const std::string old = before.value_or("");
    if (fixedLength && now->size() != old.size())
        return testing::AssertionFailure() << "length " << now->size() << ", was " << old.size();
    if (!fixedLength) {
        if (now->size() % slotSize != 0)
            return testing::AssertionFailure() << "length " << now->size() << " is not a whole number of slots";
        if (now->size() < old.size() || now->size() > after.size())
            return testing::AssertionFailure() << "length " << now->size() << " outside " << old.size() << ".." << after.size();
    }
    for (size_t start = 0; start < now->size(); start += slotSize) {
        auto piece = [&](const std::string& bytes) {
            // Past the end a piece is empty, so a slot appended beyond the old content can match
            // only `after`.
            return start < bytes.size() ? bytes.substr(start, slotSize) : std::string();
        };
        const std::string got = piece(*now);
        if (got != piece(old) && got != piece(after))
            return testing::AssertionFailure() << "slot " << start / slotSize << " is neither its old nor its new content";
    }
    return testing::AssertionSuccess();
}

// A child counts only once it has been waited for, so take the second figure after that. The
// microsecond parts may add up to more than a second: 1.25 s user and 0.90 s system give 1000000 +
// 1150000 = 2150000.
long ChildCpuMicros() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}
