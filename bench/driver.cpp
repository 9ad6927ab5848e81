// bench-driver: runs leveledit and riddleedit on a pseudo-terminal (80x25),
// types keys at them, reads what they write and prints one "figure: value"
// line per measured figure: start-up time on a full level file, CPU spent
// while waiting for keys, the cost of one program screen redraw and of the
// flush of its slot write, and peak resident memory. Screens are recognised
// by their bytes alone: a screen is there when its last text follows the
// last "ESC[2J" in the output.
//
//   bench-driver --leveledit PATH --riddleedit PATH --dir SCRATCH
//                [--strace PATH] [--runs N] [--idle-seconds S] [--pages N]
//
// Timings are printed, never judged: the driver fails only when an editor
// does not behave as expected (wrong screen, wrong exit status, timeout).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "program_record.h"
#include "riddle_record.h"

namespace {

// ---------------------------------------------------------------- basics

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "bench-driver: %s\n", message.c_str());
    std::exit(1);
}

double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void Figure(const char* name, const char* format, double value) {
    std::printf("%s: ", name);
    std::printf(format, value);
    std::printf("\n");
    std::fflush(stdout);
}

void FigureInt(const char* name, long long value) {
    std::printf("%s: %lld\n", name, value);
    std::fflush(stdout);
}

// A figure with a limit, and whether it met it: "name: 1.41 (limit 1.10: missed)".
void Judged(const std::string& name, const char* format, double value, double limit) {
    std::printf("%s: ", name.c_str());
    std::printf(format, value);
    std::printf(" (limit ");
    std::printf(format, limit);
    std::printf(": %s)\n", value <= limit ? "met" : "MISSED");
    std::fflush(stdout);
}

// A figure that could not be measured here, and why.
void Skipped(const std::string& name, const std::string& why) {
    std::printf("%s: skipped (%s)\n", name.c_str(), why.c_str());
    std::fflush(stdout);
}

std::string Printable(const std::string& bytes) {
    std::string shown;
    for (unsigned char c : bytes) {
        if (c == 0x1b) shown += "\\e";
        else if (c == '\r') shown += "\\r";
        else if (c == '\n') shown += "\\n";
        else if (c < 32) shown.append({'^', char(c + 64)});
        else shown += char(c);
    }
    return shown;
}

// The text of terminal output without its CSI sequences.
std::string WithoutSequences(const std::string& bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            i += 2;
            while (i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7e)) ++i;
            continue;
        }
        text += bytes[i];
    }
    return text;
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// ------------------------------------------------------------- test data

// Repeatable pseudo-random numbers (xorshift64*), so every run edits the
// same contents and byte counts stay comparable between runs.
struct Random {
    uint64_t state;
    uint32_t Next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return uint32_t((state * 0x2545F4914F6CDD1DULL) >> 32);
    }
    int Range(int low, int high) { return low + int(Next() % uint32_t(high - low + 1)); }
};

const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ      ,.!?'-0123456789";

// A text of random length; about 1 in 30 characters is above 127 (shown as
// a multi-byte glyph). The bytes behind the text are junk, as in real files.
template <int capacity>
void FillText(CountedString<capacity>& field, Random& random, int minLength, int maxLength) {
    for (int i = 0; i < capacity; ++i) field.text[i] = uint8_t(random.Next());
    int length = random.Range(minLength, maxLength);
    field.length = uint8_t(length);
    for (int i = 0; i < length; ++i)
        field.text[i] = random.Range(0, 29) == 0 ? uint8_t(random.Range(0x80, 0xFE))
                                                 : uint8_t(kLetters[random.Range(0, int(sizeof kLetters) - 2)]);
}

void WriteAll(int handle, const void* bytes, size_t count, const std::string& path) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t written = write(handle, next, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) Fail("writing " + path + ": " + std::strerror(errno));
        next += written;
        count -= size_t(written);
    }
}

// With `junkShare` set, one slot in `junkShare` (at random) is random bytes
// from end to end, as a file edited over years holds: control bytes, bytes
// above 127, lengths past a field's capacity.
template <typename Record>
void MaybeJunk(Record& record, Random& random, int junkShare) {
    if (junkShare == 0 || random.Range(1, junkShare) != 1) return;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&record);
    for (size_t i = 0; i < sizeof record; ++i) bytes[i] = uint8_t(random.Next());
}

// A level file of `slots` slots (slot 0 included, as the editor expects).
void WriteLevelFile(const std::string& path, int slots, uint64_t seed, int junkShare = 0) {
    int handle = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (handle < 0) Fail("creating " + path + ": " + std::strerror(errno));
    Random random{seed};
    std::vector<ProgramRecord> chunk(1024);
    for (int done = 0; done < slots;) {
        int count = std::min(slots - done, int(chunk.size()));
        for (int i = 0; i < count; ++i) {
            ProgramRecord& program = chunk[size_t(i)];
            FillText(program.name, random, 3, 30);
            FillText(program.deathLine, random, 10, 78);
            FillText(program.killLine, random, 10, 78);
            SetInt32(program.totalSize, random.Range(0, 1 << 20));
            SetInt32(program.reward, random.Range(-1000, 100000));
            MaybeJunk(program, random, junkShare);
        }
        WriteAll(handle, chunk.data(), size_t(count) * sizeof(ProgramRecord), path);
        done += count;
    }
    // On the device already, so the editors' flushes cost only their own writes.
    if (fdatasync(handle) != 0) Fail("flushing " + path + ": " + std::strerror(errno));
    if (close(handle) != 0) Fail("closing " + path);
}

void WriteRiddleFile(const std::string& path, int slots, uint64_t seed, int junkShare = 0) {
    int handle = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (handle < 0) Fail("creating " + path + ": " + std::strerror(errno));
    Random random{seed};
    for (int slot = 0; slot < slots; ++slot) {
        RiddleRecord riddle;
        int lines = random.Range(2, 6);
        for (int k = 0; k < kRiddleLines; ++k) {
            FillText(riddle.lines[k], random, 10, 60);
            if (k >= lines) riddle.lines[k].length = 0;
        }
        FillText(riddle.clue, random, 5, 40);
        FillText(riddle.answer, random, 3, 20);
        MaybeJunk(riddle, random, junkShare);
        WriteAll(handle, &riddle, sizeof riddle, path);
    }
    if (fdatasync(handle) != 0) Fail("flushing " + path + ": " + std::strerror(errno));
    if (close(handle) != 0) Fail("closing " + path);
}

// Reads a file once, so that its pages are in the page cache.
long long ReadWhole(const std::string& path) {
    int handle = open(path.c_str(), O_RDONLY);
    if (handle < 0) Fail("opening " + path + ": " + std::strerror(errno));
    std::vector<char> buffer(1 << 20);
    long long total = 0;
    for (;;) {
        ssize_t count = read(handle, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) Fail("reading " + path);
        if (count == 0) break;
        total += count;
    }
    close(handle);
    return total;
}

void MakeDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) Fail("mkdir " + path + ": " + std::strerror(errno));
}

// ------------------------------------------------------ the child's /proc

struct CpuSample {
    double seconds;   // user + system time on the CPU
    long long switches;  // voluntary + involuntary context switches: how often it woke or was put off
};

// Time on the CPU from schedstat (nanoseconds) where the kernel has it,
// otherwise from the clock-tick counts of stat.
CpuSample ReadCpu(pid_t pid) {
    CpuSample sample{0, 0};
    std::string base = "/proc/" + std::to_string(pid);
    std::string schedstat = ReadTextFile(base + "/schedstat");
    unsigned long long nanoseconds = 0;
    if (!schedstat.empty() && std::sscanf(schedstat.c_str(), "%llu", &nanoseconds) == 1) {
        sample.seconds = double(nanoseconds) * 1e-9;
    } else {
        std::string stat = ReadTextFile(base + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos) Fail("cannot read " + base + "/stat");
        std::istringstream fields(stat.substr(close + 2));
        std::vector<std::string> field;
        for (std::string word; fields >> word;) field.push_back(word);
        if (field.size() < 13) Fail("short " + base + "/stat");
        // field[0] is the state (field 3 of stat); utime and stime are fields 14 and 15.
        double ticks = std::stod(field[11]) + std::stod(field[12]);
        sample.seconds = ticks / double(sysconf(_SC_CLK_TCK));
    }
    std::istringstream status(ReadTextFile(base + "/status"));
    for (std::string line; std::getline(status, line);) {
        long long value;
        if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %lld", &value) == 1) sample.switches += value;
        if (std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %lld", &value) == 1) sample.switches += value;
    }
    return sample;
}

long long ReadStatusKib(pid_t pid, const char* key) {
    std::istringstream status(ReadTextFile("/proc/" + std::to_string(pid) + "/status"));
    std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) return std::atoll(line.c_str() + prefix.size());
    Fail(std::string("no ") + key + " in /proc/" + std::to_string(pid) + "/status");
}

// Read and write call counts and bytes, as the kernel keeps them per process.
struct IoCounts {
    long long rchar = 0, wchar = 0, syscr = 0, syscw = 0;
};

IoCounts ReadIo(pid_t pid) {
    IoCounts io;
    std::istringstream text(ReadTextFile("/proc/" + std::to_string(pid) + "/io"));
    for (std::string line; std::getline(text, line);) {
        long long value;
        if (std::sscanf(line.c_str(), "rchar: %lld", &value) == 1) io.rchar = value;
        if (std::sscanf(line.c_str(), "wchar: %lld", &value) == 1) io.wchar = value;
        if (std::sscanf(line.c_str(), "syscr: %lld", &value) == 1) io.syscr = value;
        if (std::sscanf(line.c_str(), "syscw: %lld", &value) == 1) io.syscw = value;
    }
    return io;
}

// ---------------------------------------------------------------- session

const char kClear[] = "\x1b[2J";
const char kLevelPrompt[] = "What level will we be editting? ";
const char kChoicePrompt[] = "Your Choice (Q=Quit, +/- to change program): ";
const char kNamePrompt[] = "What will this program be called? ";
const char kContinuePrompt[] = "Continue? ";

constexpr double kTimeoutSeconds = 30;

// One program on a pseudo-terminal of 80 columns and 25 rows; all it writes
// is collected in `output`.
class Session {
public:
    Session(const std::vector<std::string>& argv, const std::string& directory) {
        winsize size = {};
        size.ws_row = 25;
        size.ws_col = 80;
        int slave = -1;
        if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) Fail(std::string("openpty: ") + std::strerror(errno));
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        start = Now();
        pid = fork();
        if (pid < 0) Fail("fork failed");
        if (pid == 0) {
            close(master_);
            if (login_tty(slave) != 0) _exit(126);
            if (chdir(directory.c_str()) != 0) _exit(126);
            execv(args[0], args.data());
            _exit(127);
        }
        close(slave);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        name_ = argv.back();
    }

    ~Session() {
        if (pid > 0 && !reaped_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(master_);
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void Send(const std::string& keys) {
        size_t done = 0;
        while (done < keys.size()) {
            ssize_t written = write(master_, keys.data() + done, keys.size() - done);
            if (written < 0 && (errno == EINTR || errno == EAGAIN)) {
                Pump(5);
                continue;
            }
            if (written <= 0) Fail("sending keys to " + name_ + ": " + std::strerror(errno));
            done += size_t(written);
        }
    }

    // Collects what is waiting, waiting at most timeoutMs for the first bytes.
    // Returns false once the terminal has no writer left.
    bool Pump(int timeoutMs) {
        pollfd fd = {master_, POLLIN, 0};
        int ready = poll(&fd, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) return true;
        if (ready <= 0) return true;
        char buffer[65536];
        for (;;) {
            ssize_t count = read(master_, buffer, sizeof buffer);
            if (count > 0) {
                output.append(buffer, size_t(count));
                continue;
            }
            if (count < 0 && errno == EAGAIN) return true;
            if (count < 0 && errno == EINTR) continue;
            return false;  // EIO: every holder of the terminal has ended
        }
    }

    // Keeps collecting for `seconds`.
    void Idle(double seconds) {
        double end = Now() + seconds;
        for (double left = seconds; left > 0; left = end - Now())
            if (!Pump(int(left * 1000) + 1)) Fail(name_ + " ended while it should wait for a key");
    }

    // Waits until `ready` holds for the output and the position of its last
    // clear-screen (npos when none yet). Returns the time it became true.
    double WaitUntil(const std::function<bool(const std::string&, size_t)>& ready, const char* what) {
        double deadline = Now() + kTimeoutSeconds;
        for (;;) {
            if (ready(output, output.rfind(kClear))) return Now();
            double left = deadline - Now();
            if (left <= 0 || !Pump(int(left * 1000) + 1)) {
                if (left > 0 && ready(output, output.rfind(kClear))) return Now();
                size_t tail = output.size() > 400 ? output.size() - 400 : 0;
                Fail(name_ + ": " + (left <= 0 ? "timed out" : "ended") + " waiting for " + what +
                     "; output ends with: " + Printable(output.substr(tail)));
            }
        }
    }

    // Waits for a screen cleared at or after byte `clearFrom` of the output
    // that shows `text`; returns the position just past that text.
    size_t WaitScreen(const char* text, size_t clearFrom, double* when = nullptr) {
        size_t found = std::string::npos;
        double at = WaitUntil(
            [&](const std::string& out, size_t clear) {
                if (clear == std::string::npos || clear < clearFrom) return false;
                found = out.find(text, clear);
                return found != std::string::npos;
            },
            text);
        if (when) *when = at;
        return found + std::strlen(text);
    }

    // Waits for `text` written at or after byte `from`, on the current screen.
    size_t WaitText(const char* text, size_t from) {
        size_t found = std::string::npos;
        WaitUntil(
            [&](const std::string& out, size_t clear) {
                size_t searchFrom = clear == std::string::npos ? from : std::max(clear, from);
                found = out.find(text, searchFrom);
                return found != std::string::npos;
            },
            text);
        return found + std::strlen(text);
    }

    // Waits for the program to end; returns its exit status in the shell's
    // convention and its resource usage.
    int Finish(rusage* usage = nullptr) {
        double deadline = Now() + kTimeoutSeconds;
        for (;;) {
            rusage own = {};
            int status = 0;
            pid_t done = wait4(pid, &status, WNOHANG, &own);
            if (done == pid) {
                reaped_ = true;
                for (;;) {  // what it wrote last may still wait in the terminal
                    pollfd fd = {master_, POLLIN, 0};
                    if (poll(&fd, 1, 0) <= 0 || !Pump(0)) break;
                }
                if (usage) *usage = own;
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
                return -1;
            }
            if (Now() > deadline) Fail(name_ + " did not end");
            Pump(10);
        }
    }

    void ExpectExit(int expected, rusage* usage = nullptr) {
        int status = Finish(usage);
        if (status != expected) {
            size_t tail = output.size() > 400 ? output.size() - 400 : 0;
            Fail(name_ + " ended with status " + std::to_string(status) + " instead of " + std::to_string(expected) +
                 "; output ends with: " + Printable(output.substr(tail)));
        }
    }

    bool Alive() {
        int status;
        return !reaped_ && waitpid(pid, &status, WNOHANG) == 0;
    }

    pid_t pid = -1;
    double start = 0;  // just before fork
    std::string output;

private:
    int master_ = -1;
    bool reaped_ = false;
    std::string name_;
};

// The riddle listing is complete when the "C] " row has its line end.
size_t WaitRiddleScreen(Session& session, size_t clearFrom) {
    size_t end = 0;
    session.WaitUntil(
        [&](const std::string& out, size_t clear) {
            if (clear == std::string::npos || clear < clearFrom) return false;
            size_t row = out.find("C] ", clear);
            if (row == std::string::npos) return false;
            size_t lineEnd = out.find("\r\n", row);
            if (lineEnd == std::string::npos) return false;
            end = lineEnd + 2;
            return true;
        },
        "the riddle listing");
    return end;
}

// ---------------------------------------------------------- strace traces

struct TraceLine {
    std::string call;    // system call name, empty for signals and exits
    std::string args;    // text between the parentheses (as strace shows it)
    long long result = 0;
    double seconds = 0;  // time spent in the call (strace -T)
};

// Parses `strace -f -T -o FILE` output: "[pid] name(args) = result ... <seconds>".
std::vector<TraceLine> ReadTrace(const std::string& path) {
    std::vector<TraceLine> lines;
    std::istringstream text(ReadTextFile(path));
    for (std::string line; std::getline(text, line);) {
        size_t at = 0;
        while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
        while (at < line.size() && line[at] == ' ') ++at;
        size_t open = line.find('(', at);
        if (open == std::string::npos || line.compare(at, 3, "---") == 0 || line.compare(at, 3, "+++") == 0) continue;
        TraceLine entry;
        entry.call = line.substr(at, open - at);
        if (entry.call.empty() || !std::isalpha(static_cast<unsigned char>(entry.call[0]))) continue;
        size_t equals = line.rfind(" = ");
        entry.args = line.substr(open + 1, equals == std::string::npos ? std::string::npos : equals - open - 1);
        if (equals != std::string::npos) entry.result = std::atoll(line.c_str() + equals + 3);
        size_t time = line.rfind('<');
        if (time != std::string::npos && time > equals) entry.seconds = std::atof(line.c_str() + time + 1);
        lines.push_back(entry);
    }
    return lines;
}

bool IsScreenWrite(const TraceLine& line, const char* text) {
    return line.call == "write" && line.args.compare(0, 3, "1, ") == 0 && line.args.find(text) != std::string::npos;
}

std::vector<std::string> Traced(const std::string& strace, const std::string& traceFile,
                                const std::string& program) {
    return {strace, "-f", "-qq", "-T", "-s", "256", "-o", traceFile, program};
}

// ------------------------------------------------------------ the figures

struct Options {
    std::string leveledit, riddleedit, directory, strace, datfile, spawn, python3, jq;
    int runs = 11;
    double idleSeconds = 5;
    int pages = 25;  // "+" this often, then "-" as often
};

constexpr int kFullLevelSlots = 32768;  // slot 0 and programs 1 to 32767
constexpr int kSmallLevelSlots = 64;
constexpr int kPagingLevelSlots = 1024;  // more than one read-ahead (128 KiB) of slots
constexpr int kRiddleSlots = 8;

// Milliseconds from fork to the first program screen, level 1 typed ahead;
// checks that the screen shows program 1 of `count`. Also returns the
// kernel's read counters at that screen.
// User + system milliseconds of a process. The kernel samples the split
// between the two by clock ticks, which says little about a few
// milliseconds; their sum follows the measured run time.
double CpuMs(const rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-3;
}

double TimeStartup(const Options& options, const std::string& directory, int count, IoCounts* io,
                   rusage* usage) {
    Session session({options.leveledit}, directory);
    session.Send("1\r");  // typed ahead, before the editor asks
    double shown;
    size_t end = session.WaitScreen(kChoicePrompt, 0, &shown);
    size_t clear = session.output.rfind(kClear);
    std::string screen = WithoutSequences(session.output.substr(clear, end - clear));
    std::string header = "Program Number: 1 of " + std::to_string(count) + "\r\n";
    if (screen.find(header) == std::string::npos)
        Fail("the first program screen does not show program 1 of " + std::to_string(count) + ": " + Printable(screen));
    session.Idle(0.02);
    if (io) *io = ReadIo(session.pid);
    session.Send("q");
    session.ExpectExit(0, usage);
    return (shown - session.start) * 1000;
}

// What one run of a program cost, as bench-spawn measured it from a process
// of its own (so the peak memory is the program's, not the driver's).
struct RunCost {
    double ms;       // fork to the end of wait4
    long peakKib;    // ru_maxrss
    double cpuMs;    // user + system
};

// Runs `argv` in `directory` through bench-spawn, standard input from `in`
// and standard output into `out`; fails unless it ends with `expected`.
RunCost Spawned(const Options& options, const std::vector<std::string>& argv, const std::string& directory,
                const std::string& in = "/dev/null", const std::string& out = "/dev/null", int expected = 0) {
    const std::string report = options.directory + "/spawn.report";
    std::vector<std::string> words = {options.spawn, report, directory, in, out};
    words.insert(words.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (const std::string& word : words) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    unlink(report.c_str());
    pid_t pid = fork();
    if (pid < 0) Fail("fork failed");
    if (pid == 0) {
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    int programStatus = -1;
    long long elapsedUs = 0, cpuUs = 0;
    long peak = 0;
    std::string what = argv[0] + (argv.size() > 1 ? " " + argv[1] : "");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(ReadTextFile(report).c_str(), "%d %lld %ld %lld", &programStatus, &elapsedUs, &peak, &cpuUs) != 4)
        Fail("bench-spawn could not run " + what);
    if (programStatus != expected)
        Fail(what + " ended with status " + std::to_string(programStatus) + " instead of " + std::to_string(expected));
    return RunCost{double(elapsedUs) / 1000, peak, double(cpuUs) / 1000};
}

const std::string& CatPath() {
    static const std::string cat = access("/bin/cat", X_OK) == 0 ? "/bin/cat" : "/usr/bin/cat";
    return cat;
}

struct StartupRuns {
    std::vector<double> startup, cat, startupOne, catOne, startupCpu, catCpu;
    IoCounts io;
};

// Run 0 of each warms up and is not counted; the four kinds take turns,
// so a slow moment of the machine does not fall on one kind only. A start
// takes milliseconds, and a virtual machine's moments vary by a tenth and
// more: 5 x runs pairs, so that the median ratio stands still from run to run.
StartupRuns RunStartups(const Options& options, const std::string& directory, const std::string& smallDirectory) {
    StartupRuns runs;
    for (int run = 0; run <= 5 * options.runs; ++run) {
        rusage fullUsage = {};
        double full = TimeStartup(options, directory, kFullLevelSlots - 1, &runs.io, &fullUsage);
        double one = TimeStartup(options, smallDirectory, 1, nullptr, nullptr);
        RunCost catFull = Spawned(options, {CatPath(), "LEVEL1.DAT"}, directory);
        RunCost catSmall = Spawned(options, {CatPath(), "LEVEL1.DAT"}, smallDirectory);
        if (run == 0) continue;
        runs.startupCpu.push_back(CpuMs(fullUsage));
        runs.catCpu.push_back(catFull.cpuMs);
        runs.startup.push_back(full);
        runs.startupOne.push_back(one);
        runs.cat.push_back(catFull.ms);
        runs.catOne.push_back(catSmall.ms);
    }
    return runs;
}

// The system calls from exec to the first program screen, from strace.
void TraceStartup(const Options& options, const std::string& directory) {
    const char* names[] = {"startup_syscalls_total", "startup_pread_calls", "startup_pread_kib_per_call"};
    if (options.strace.empty()) {
        for (const char* name : names) Skipped(name, "strace not found (package strace)");
        return;
    }
    std::string trace = directory + "/startup.trace";
    {
        Session session(Traced(options.strace, trace, options.leveledit), directory);
        session.Send("1\r");
        session.WaitScreen(kChoicePrompt, 0);
        session.Send("q");
        session.ExpectExit(0);
    }
    long long total = 0, preads = 0, preadBytes = 0;
    bool shown = false;
    for (const TraceLine& line : ReadTrace(trace)) {
        ++total;
        if (line.call == "pread64") {
            ++preads;
            preadBytes += line.result;
        }
        if (IsScreenWrite(line, kChoicePrompt)) {
            shown = true;
            break;
        }
    }
    if (!shown) Fail("no program screen in " + trace);
    FigureInt(names[0], total);
    FigureInt(names[1], preads);
    Figure(names[2], "%.1f", preads ? double(preadBytes) / 1024 / double(preads) : 0);
}

// Start-up on a full level file against reading the same file with cat,
// and both on a level file of one program, which shows the fixed cost of
// starting a process; the difference is the cost of the file's bytes.
void MeasureStartup(const Options& options, const std::string& directory, const std::string& smallDirectory) {
    std::string file = directory + "/LEVEL1.DAT";
    WriteLevelFile(file, kFullLevelSlots, 1);
    long long bytes = ReadWhole(file);  // warm the page cache
    FigureInt("level_file_bytes", bytes);
    std::string smallFile = smallDirectory + "/LEVEL1.DAT";
    WriteLevelFile(smallFile, 2, 1);
    ReadWhole(smallFile);

    const StartupRuns runs = RunStartups(options, directory, smallDirectory);
    const auto& startup = runs.startup;
    const auto& cat = runs.cat;
    double startupMs = Median(startup), catMs = Median(cat);
    double startupOneMs = Median(runs.startupOne), catOneMs = Median(runs.catOne);
    std::vector<double> ratios;
    for (size_t i = 0; i < startup.size(); ++i) ratios.push_back(startup[i] / cat[i]);
    Figure("startup_32767_programs_ms", "%.2f", startupMs);
    Figure("startup_32767_programs_ms_min", "%.2f", *std::min_element(startup.begin(), startup.end()));
    Figure("startup_32767_programs_ms_max", "%.2f", *std::max_element(startup.begin(), startup.end()));
    Figure("cat_same_file_ms", "%.2f", catMs);
    Figure("cat_same_file_ms_min", "%.2f", *std::min_element(cat.begin(), cat.end()));
    Figure("cat_same_file_ms_max", "%.2f", *std::max_element(cat.begin(), cat.end()));
    Judged("startup_over_cat_ratio", "%.2f", Median(ratios), 1.1);  // median of the paired runs' ratios
    Figure("startup_1_program_ms", "%.2f", startupOneMs);
    Figure("cat_1_slot_file_ms", "%.2f", catOneMs);
    Figure("counting_32767_programs_ms", "%.2f", startupMs - startupOneMs);
    Figure("cat_reading_same_file_ms", "%.2f", catMs - catOneMs);
    Figure("counting_over_cat_reading_ratio", "%.2f", (startupMs - startupOneMs) / (catMs - catOneMs));
    // CPU of the whole process (start-up and "q"; cat to its end), from wait4.
    Figure("startup_cpu_ms", "%.2f", Median(runs.startupCpu));
    Figure("cat_cpu_ms", "%.2f", Median(runs.catCpu));
    // Counted by the kernel up to the first screen (reads of the libraries,
    // the keyboard and the level file; pread counts as a read).
    FigureInt("startup_read_calls", runs.io.syscr);
    Figure("startup_read_mib", "%.2f", double(runs.io.rchar) / (1 << 20));
    TraceStartup(options, directory);
}

void IdleFigure(Session& session, const Options& options, const char* where) {
    session.Idle(0.1);  // let it reach its wait
    CpuSample before = ReadCpu(session.pid);
    size_t written = session.output.size();
    session.Idle(options.idleSeconds);
    CpuSample after = ReadCpu(session.pid);
    if (!session.Alive()) Fail(std::string("the editor ended while idle at the ") + where);
    std::string name = std::string("idle_cpu_seconds_") + where;
    Figure(name.c_str(), "%.6f", after.seconds - before.seconds);
    name = std::string("idle_wakeups_") + where;
    FigureInt(name.c_str(), after.switches - before.switches);
    name = std::string("idle_output_bytes_") + where;
    FigureInt(name.c_str(), (long long)(session.output.size() - written));
}

void MeasureIdle(const Options& options, const std::string& directory) {
    WriteLevelFile(directory + "/LEVEL1.DAT", kSmallLevelSlots, 2);
    {
        Session session({options.leveledit}, directory);
        session.WaitScreen(kLevelPrompt, 0);
        IdleFigure(session, options, "level_prompt");
        size_t mark = session.output.size();
        session.Send("1\r");
        session.WaitScreen(kChoicePrompt, mark);
        IdleFigure(session, options, "program_screen");
        mark = session.output.size();
        session.Send("a");
        session.WaitText(kNamePrompt, mark);
        IdleFigure(session, options, "field_prompt");
        mark = session.output.size();
        session.Send("\r");
        session.WaitScreen(kChoicePrompt, mark);
        session.Send("q");
        session.ExpectExit(0);
    }
    WriteRiddleFile(directory + "/RIDDLES.DAT", kRiddleSlots, 3);
    {
        Session session({options.riddleedit}, directory);
        WaitRiddleScreen(session, 0);
        IdleFigure(session, options, "riddle_screen");
        size_t mark = session.output.size();
        session.Send("x");
        session.WaitText(kContinuePrompt, mark);
        IdleFigure(session, options, "continue_prompt");
        session.Send("n");
        session.ExpectExit(0);
    }
}

// Pages "+" `pages` times from program 1, then "-" back; one cycle is a key,
// its echo, the page move and the next screen. Returns the cycle count.
int PageAround(Session& session, const Options& options, std::vector<double>* latencies, size_t* firstEnd,
               size_t* lastEnd, IoCounts* ioFirst, IoCounts* ioLast) {
    session.Send("1\r");
    size_t end = session.WaitScreen(kChoicePrompt, 0);
    session.Idle(0.02);
    if (ioFirst) *ioFirst = ReadIo(session.pid);
    *firstEnd = end;
    int cycles = 2 * options.pages;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        size_t mark = session.output.size();
        double sent = Now();
        session.Send(cycle < options.pages ? "+" : "-");
        double shown;
        end = session.WaitScreen(kChoicePrompt, mark, &shown);
        if (latencies) latencies->push_back((shown - sent) * 1e6);
    }
    session.Idle(0.02);
    if (ioLast) *ioLast = ReadIo(session.pid);
    *lastEnd = end;
    return cycles;
}

void MeasureRedraw(const Options& options, const std::string& directory) {
    std::string file = directory + "/LEVEL1.DAT";
    WriteLevelFile(file, kPagingLevelSlots, 4);
    std::vector<double> latencies;
    size_t firstEnd = 0, lastEnd = 0;
    IoCounts ioFirst, ioLast;
    int cycles;
    {
        Session session({options.leveledit}, directory);
        cycles = PageAround(session, options, &latencies, &firstEnd, &lastEnd, &ioFirst, &ioLast);
        session.Send("q");
        session.ExpectExit(0);
    }
    Figure("redraw_pty_bytes", "%.1f", double(lastEnd - firstEnd) / cycles);
    Figure("redraw_latency_us", "%.0f", Median(latencies));
    // From the kernel's counters; a pwrite counts as a write, a pread as a read.
    Figure("redraw_write_calls_procio", "%.1f", double(ioLast.syscw - ioFirst.syscw) / cycles);
    Figure("redraw_read_calls_procio", "%.1f", double(ioLast.syscr - ioFirst.syscr) / cycles);

    if (options.strace.empty()) {
        for (const char* name : {"redraw_bytes", "redraw_write_calls", "redraw_syscalls_total", "redraw_pread_bytes",
                                 "redraw_flush_us", "redraw_calls_<name>"})
            Skipped(name, "strace not found (package strace)");
        return;
    }
    WriteLevelFile(file, kPagingLevelSlots, 4);
    std::string trace = directory + "/redraw.trace";
    {
        Session session(Traced(options.strace, trace, options.leveledit), directory);
        PageAround(session, options, nullptr, &firstEnd, &lastEnd, nullptr, nullptr);
        session.Send("q");
        session.ExpectExit(0);
    }
    std::vector<TraceLine> lines = ReadTrace(trace);
    std::vector<size_t> screens;
    for (size_t i = 0; i < lines.size(); ++i)
        if (IsScreenWrite(lines[i], kChoicePrompt)) screens.push_back(i);
    if (screens.size() != size_t(cycles) + 1)
        Fail("expected " + std::to_string(cycles + 1) + " program screens in " + trace + ", found " +
             std::to_string(screens.size()));
    std::map<std::string, long long> calls;
    long long total = 0, screenWrites = 0, screenBytes = 0, fileBytesRead = 0;
    std::vector<double> flushes;
    for (size_t i = screens.front() + 1; i <= screens.back(); ++i) {
        const TraceLine& line = lines[i];
        ++calls[line.call];
        ++total;
        if (line.call == "pread64") fileBytesRead += line.result;
        if (line.call == "fdatasync") flushes.push_back(line.seconds * 1e6);
        if (line.call == "write" && line.args.compare(0, 3, "1, ") == 0) {
            ++screenWrites;
            screenBytes += line.result;
        }
    }
    Figure("redraw_bytes", "%.1f", double(screenBytes) / cycles);
    Figure("redraw_write_calls", "%.1f", double(screenWrites) / cycles);
    // Every system call a page move makes, the slot write's and the reload's among them.
    Figure("redraw_syscalls_total", "%.1f", double(total) / cycles);
    Figure("redraw_pread_bytes", "%.0f", double(fileBytesRead) / cycles);
    if (!flushes.empty()) Figure("redraw_flush_us", "%.1f", Median(flushes));
    for (const auto& [call, count] : calls) {
        std::string name = "redraw_calls_" + call;
        Figure(name.c_str(), "%.2f", double(count) / cycles);
    }
}

// What flushing one slot write costs on the scratch directory's file system,
// without strace: a slot of a level file rewritten in place with its own
// bytes, as a page move does, then fdatasync, timed alone. Moves are 5 ms
// apart, as page moves come after a wait for a key (a flush right after
// another one costs less).
void MeasureFlush(const Options& options, const std::string& directory) {
    std::string file = directory + "/LEVEL2.DAT";
    WriteLevelFile(file, kPagingLevelSlots, 6);
    int handle = open(file.c_str(), O_RDWR);
    if (handle < 0) Fail("opening " + file + ": " + std::strerror(errno));
    std::vector<double> flushes;
    ProgramRecord slot;
    for (int move = 0; move <= 10 * options.runs; ++move) {
        off_t at = off_t(1 + move % (kPagingLevelSlots - 1)) * off_t(sizeof slot);
        if (pread(handle, &slot, sizeof slot, at) != ssize_t(sizeof slot) ||
            pwrite(handle, &slot, sizeof slot, at) != ssize_t(sizeof slot))
            Fail("rewriting a slot of " + file + ": " + std::strerror(errno));
        double start = Now();
        if (fdatasync(handle) != 0) Fail("fdatasync " + file + ": " + std::strerror(errno));
        if (move > 0) flushes.push_back((Now() - start) * 1e6);
        usleep(5000);
    }
    close(handle);
    Figure("slot_flush_us", "%.1f", Median(flushes));
    Figure("slot_flush_us_max", "%.1f", *std::max_element(flushes.begin(), flushes.end()));
}

// VmHWM of each editor, read while it runs: the high-water mark of its own
// memory since its exec (the kernel starts it afresh there).
void MeasureMemory(const Options& options, const std::string& bigDirectory, const std::string& directory) {
    long long catKib = 0;
    {
        // The floor: a small program on the same C library, waiting on the terminal.
        const std::string cat = access("/bin/cat", X_OK) == 0 ? "/bin/cat" : "/usr/bin/cat";
        Session session({cat}, directory);
        session.Send("x\r");
        session.WaitText("x\r\n", 0);
        session.Idle(0.02);
        catKib = ReadStatusKib(session.pid, "VmHWM");
        FigureInt("peak_rss_kib_cat_baseline", catKib);
        session.Send("\x04");
        session.ExpectExit(0);
    }
    {
        // The full level file: counting it is the most the editor holds.
        Session session({options.leveledit}, bigDirectory);
        session.Send("1\r");
        size_t mark = 0;
        session.WaitScreen(kChoicePrompt, mark);
        for (const char* keys : {"+", "-", "e12345\r", "b" "a new death line\r"}) {
            mark = session.output.size();
            session.Send(keys);
            session.WaitScreen(kChoicePrompt, mark);
        }
        session.Idle(0.02);
        Judged("peak_rss_kib_leveledit", "%.0f", double(ReadStatusKib(session.pid, "VmHWM")), double(catKib));
        session.Send("q");
        session.ExpectExit(0);
    }
    WriteRiddleFile(directory + "/RIDDLES.DAT", kRiddleSlots, 5);
    {
        Session session({options.riddleedit}, directory);
        WaitRiddleScreen(session, 0);
        size_t mark = session.output.size();
        session.Send("cA clue of our own\r");
        session.WaitText(kContinuePrompt, mark);
        mark = session.output.size();
        session.Send("y");
        WaitRiddleScreen(session, mark);
        mark = session.output.size();
        session.Send("aOne line\rTwo lines\r\r");
        session.WaitText(kContinuePrompt, mark);
        session.Idle(0.02);
        Judged("peak_rss_kib_riddleedit", "%.0f", double(ReadStatusKib(session.pid, "VmHWM")), double(catKib));
        session.Send("n");
        session.ExpectExit(0);
    }
}

constexpr double kDatfilePeakKib = 8192;     // datfile's peak memory on the full files
constexpr double kDatfileGrowthKib = 1024;   // ... above the same on a file of one record: flat

// The medians of each program's runs and of the paired runs' ratios.
struct Paired {
    std::map<std::string, std::vector<double>> ms;
    std::map<std::string, long> peakKib;  // the largest of the runs
    void Add(const std::string& name, const RunCost& cost) {
        ms[name].push_back(cost.ms);
        peakKib[name] = std::max(peakKib[name], cost.peakKib);
    }
    double MedianRatio(const std::string& name, const std::string& anchor) {
        std::vector<double> ratios;
        const auto& a = ms[name];
        const auto& b = ms[anchor];
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) ratios.push_back(a[i] / b[i]);
        return Median(ratios);
    }
};

// datfile's data sets hold one slot in 4 of random bytes.
constexpr int kJunkShare = 4;

// One kind of data file, full (32767 records) or of one record, and its JSON.
struct DataSet {
    std::string label;  // "level", "riddles", "level_1_program"
    std::string file;   // its name in the directory
    int slots;
    bool riddles;
};

// datfile export, import and show of one data set, run after run beside
// Python's json.load of the same JSON and jq; the import must give back the
// file's bytes.
std::map<std::string, long> MeasureDatfileSet(const Options& options, const std::string& directory, const DataSet& set,
                                              bool anchors) {
    const std::string path = directory + "/" + set.file, json = set.label + ".json";
    if (set.riddles) WriteRiddleFile(path, set.slots, 7, kJunkShare);
    else WriteLevelFile(path, set.slots, 5, kJunkShare);
    const std::string kind = set.riddles ? "riddles" : "level", copy = "copy.dat";
    Paired runs;
    const std::string pythonLoad = "import json, sys; json.load(open(sys.argv[1], encoding='utf-8'))";
    const int jqRuns = std::min(options.runs, 3);  // jq takes seconds a run
    for (int run = 0; run <= options.runs; ++run) {
        RunCost exported = Spawned(options, {options.datfile, "export", set.file}, directory, "/dev/null",
                                   directory + "/" + json);
        unlink((directory + "/" + copy).c_str());
        RunCost imported = Spawned(options, {options.datfile, "import", "--kind", kind, json, copy}, directory);
        RunCost shown = Spawned(options, {options.datfile, "show", set.file}, directory);
        if (run == 0) {  // a warm-up, and the check that the bytes came back
            if (ReadTextFile(directory + "/" + copy) != ReadTextFile(path))
                Fail("datfile import of the export of " + set.label + " gave other bytes");
            continue;
        }
        runs.Add("export", exported);
        runs.Add("import", imported);
        runs.Add("show", shown);
        if (anchors && !options.python3.empty())
            runs.Add("json_load", Spawned(options, {options.python3, "-c", pythonLoad, json}, directory));
        if (anchors && !options.jq.empty() && run <= jqRuns)
            runs.Add("jq", Spawned(options, {options.jq, ".", json}, directory));
    }
    const std::string prefix = "datfile_" + set.label + "_";
    for (const char* command : {"export", "import", "show"}) {
        Figure((prefix + command + "_ms").c_str(), "%.2f", Median(runs.ms[command]));
        Judged(prefix + command + "_peak_rss_kib", "%.0f", double(runs.peakKib[command]), kDatfilePeakKib);
    }
    FigureInt((prefix + "json_bytes").c_str(), ReadWhole(directory + "/" + json));
    if (!anchors) return runs.peakKib;
    if (options.python3.empty()) {
        Skipped("python3_json_load_" + set.label + "_ms", "python3 not found (package python3)");
    } else {
        Figure(("python3_json_load_" + set.label + "_ms").c_str(), "%.2f", Median(runs.ms["json_load"]));
        FigureInt(("python3_json_load_" + set.label + "_peak_rss_kib").c_str(), runs.peakKib["json_load"]);
        for (const char* command : {"export", "import", "show"})
            Judged(prefix + command + "_over_json_load_ratio", "%.2f", runs.MedianRatio(command, "json_load"), 1);
    }
    if (options.jq.empty()) {
        Skipped("jq_" + set.label + "_ms", "jq not found (package jq)");
    } else {
        Figure(("jq_" + set.label + "_ms").c_str(), "%.2f", Median(runs.ms["jq"]));
        FigureInt(("jq_" + set.label + "_peak_rss_kib").c_str(), runs.peakKib["jq"]);
        Figure((prefix + "import_over_jq_ratio").c_str(), "%.2f", Median(runs.ms["import"]) / Median(runs.ms["jq"]));
        Figure((prefix + "export_over_jq_ratio").c_str(), "%.2f", Median(runs.ms["export"]) / Median(runs.ms["jq"]));
    }
    return runs.peakKib;
}

// A copy of `from` at `to` with the name of programs first to last (from 1)
// changed, as a branch that edited them.
void WriteEditedBranch(const std::string& from, const std::string& to, int first, int last, const char* name) {
    const std::string bytes = ReadTextFile(from);
    int handle = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (handle < 0) Fail("creating " + to + ": " + std::strerror(errno));
    WriteAll(handle, bytes.data(), bytes.size(), to);
    for (int program = first; program <= last; ++program) {
        CountedString<255> text{};
        text.length = uint8_t(std::strlen(name));
        std::memcpy(text.text, name, text.length);
        if (pwrite(handle, &text, sizeof text, off_t(program) * off_t(sizeof(ProgramRecord))) != ssize_t(sizeof text))
            Fail("writing " + to + ": " + std::strerror(errno));
    }
    if (close(handle) != 0) Fail("closing " + to);
}

// datfile merge of two branches of a level file of 32767 programs, each
// with 100 programs of its own edited: time (median) and peak memory.
void MeasureMerge(const Options& options, const std::string& directory) {
    const std::string base = directory + "/base.dat", ours = directory + "/ours.dat";
    const std::string oursBefore = directory + "/ours.before", theirs = directory + "/theirs.dat";
    WriteLevelFile(base, kFullLevelSlots, 9);
    WriteEditedBranch(base, oursBefore, 1, 100, "ours");
    WriteEditedBranch(base, theirs, 30001, 30100, "theirs");
    std::vector<double> ms;
    long peak = 0;
    for (int run = 0; run <= options.runs; ++run) {
        WriteEditedBranch(oursBefore, ours, 1, 0, "");
        RunCost merged = Spawned(options, {options.datfile, "merge", "--kind", "level", "base.dat", "ours.dat",
                                           "theirs.dat"}, directory);
        if (run == 0) continue;
        ms.push_back(merged.ms);
        peak = std::max(peak, merged.peakKib);
    }
    Figure("datfile_merge_32767_programs_ms", "%.2f", Median(ms));
    Judged("datfile_merge_32767_programs_peak_rss_kib", "%.0f", double(peak), kDatfilePeakKib);
}

// Each kind's full file beside a file of one record of it: the peak memory
// of the full file above the small one's shows whether it stays flat.
void MeasureDatfile(const Options& options, const std::string& directory) {
    for (const bool riddles : {false, true}) {
        const std::string kind = riddles ? "riddles" : "level", file = riddles ? "RIDDLES.DAT" : "LEVEL1.DAT";
        auto small = MeasureDatfileSet(options, directory, DataSet{kind + "_1_record", file, 2, riddles}, false);
        auto full = MeasureDatfileSet(options, directory, DataSet{kind, file, kFullLevelSlots, riddles}, true);
        for (const char* command : {"export", "import", "show"})
            Judged("datfile_" + kind + "_" + command + "_peak_rss_growth_kib", "%.0f",
                   double(full[command] - small[command]), kDatfileGrowthKib);
    }
    MeasureMerge(options, directory);
}

Options ParseOptions(int argc, char** argv) {
    Options options;
#ifdef BENCH_LEVELEDIT
    options.leveledit = BENCH_LEVELEDIT;
#endif
#ifdef BENCH_RIDDLEEDIT
    options.riddleedit = BENCH_RIDDLEEDIT;
#endif
#ifdef BENCH_SPAWN
    options.spawn = BENCH_SPAWN;
#endif
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Fail(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--leveledit") options.leveledit = value();
        else if (arg == "--riddleedit") options.riddleedit = value();
        else if (arg == "--dir") options.directory = value();
        else if (arg == "--strace") options.strace = value();
        else if (arg == "--datfile") options.datfile = value();
        else if (arg == "--spawn") options.spawn = value();
        else if (arg == "--python3") options.python3 = value();
        else if (arg == "--jq") options.jq = value();
        else if (arg == "--runs") options.runs = std::max(1, std::atoi(value().c_str()));
        else if (arg == "--idle-seconds") options.idleSeconds = std::max(0.1, std::atof(value().c_str()));
        else if (arg == "--pages") options.pages = std::clamp(std::atoi(value().c_str()), 1, kPagingLevelSlots - 3);
        else Fail("unknown argument " + arg);
    }
    if (options.leveledit.empty() || options.riddleedit.empty() || options.directory.empty() || options.spawn.empty())
        Fail("usage: bench-driver --leveledit PATH --riddleedit PATH --spawn PATH --dir SCRATCH [--strace PATH] "
             "[--datfile PATH] [--python3 PATH] [--jq PATH] [--runs N] [--idle-seconds S] [--pages N]");
    for (const std::string* program : {&options.leveledit, &options.riddleedit, &options.spawn})
        if (access(program->c_str(), X_OK) != 0) Fail(*program + " is not an executable");
    if (!options.strace.empty() && access(options.strace.c_str(), X_OK) != 0) Fail(options.strace + " is not an executable");
    if (!options.datfile.empty() && access(options.datfile.c_str(), X_OK) != 0) Fail(options.datfile + " is not an executable");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = ParseOptions(argc, argv);
    std::string big = options.directory + "/full-level";
    std::string small = options.directory + "/small";
    MakeDirectory(options.directory);
    MakeDirectory(big);
    MakeDirectory(small);
    if (options.strace.empty())
        std::fprintf(stderr, "bench-driver: no strace given; the per-call figures are skipped\n");

    MeasureStartup(options, big, small);
    MeasureIdle(options, small);
    MeasureRedraw(options, small);
    MeasureFlush(options, small);
    MeasureMemory(options, big, small);
    if (!options.datfile.empty()) {
        const std::string datfileDirectory = options.directory + "/datfile";
        MakeDirectory(datfileDirectory);
        MeasureDatfile(options, datfileDirectory);
    }
    return 0;
}
