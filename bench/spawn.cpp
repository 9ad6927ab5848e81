// bench-spawn: runs one program and reports what it cost, the way
// /usr/bin/time does: from a process of its own that holds next to nothing,
// so the program's peak memory is its own (the kernel carries the parent's
// high-water mark over fork and exec, and bench-driver is large).
//
//   bench-spawn REPORT DIRECTORY STDIN STDOUT PROGRAM [ARG...]
//
// Runs PROGRAM in DIRECTORY with standard input from STDIN and standard
// output into STDOUT (both paths), and writes one line to REPORT:
// "STATUS ELAPSED_US PEAK_RSS_KIB CPU_US", the status in the shell's
// convention, the time from fork to the end of wait4. C library only.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace {

long long MicrosecondsNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

bool OpenAs(const char* path, int flags, int target) {
    const int handle = open(path, flags, 0644);
    if (handle < 0) return false;
    if (handle == target) return true;
    const bool moved = dup2(handle, target) == target;
    close(handle);
    return moved;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: bench-spawn REPORT DIRECTORY STDIN STDOUT PROGRAM [ARG...]\n");
        return 2;
    }
    const long long start = MicrosecondsNow();
    const pid_t pid = fork();
    if (pid < 0) return 125;
    if (pid == 0) {
        if (chdir(argv[2]) != 0 || !OpenAs(argv[3], O_RDONLY, STDIN_FILENO) ||
            !OpenAs(argv[4], O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO))
            _exit(126);
        execv(argv[5], argv + 5);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return 125;
    const long long elapsed = MicrosecondsNow() - start;
    const int shown = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    const long long cpu = (long long)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 +
                          usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    std::FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr) return 125;
    std::fprintf(report, "%d %lld %ld %lld\n", shown, elapsed, usage.ru_maxrss, cpu);
    return std::fclose(report) == 0 ? 0 : 125;
}
