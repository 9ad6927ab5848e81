// datfile's platform operations on POSIX: descriptors, stat, links and
// renames, extended attributes, and the handlers of the ending signals.
#include "datfile_platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

extern char** environ;

#include "ending_signals.h"
#include "failure_codes.h"
#include "standard_descriptors.h"

// ------------------------------------------------ standard streams and arguments

bool StandardStreamsFilled() { return FillClosedStandardDescriptors(); }

// POSIX streams carry bytes already, and arguments come as the bytes given.
void StandardStreamsAsBytes() {}

bool WriteText(std::FILE* stream, const char* bytes, size_t count) {
    return std::fwrite(bytes, 1, count, stream) == count;
}

void ArgumentsAsUtf8(int&, char**&) {}

void IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

std::string NativePath(std::string path) { return path; }

char PathSeparator() { return '/'; }

// ------------------------------------------------ reading

uint16_t FileOpenForReading(const char* name, FileHandle& handle) {
    handle = kClosedFile;
    int descriptor;
    do {
        descriptor = open(name, O_RDONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return FailureCodeFor(errno, false);
    handle = descriptor;
    return 0;
}

FileHandle StandardInputHandle() { return STDIN_FILENO; }

uint16_t FileReadNext(FileHandle handle, void* bytes, int64_t count, int64_t& moved) {
    moved = 0;
    auto* into = static_cast<uint8_t*>(bytes);
    while (moved < count) {
        const ssize_t step = read(int(handle), into + moved, size_t(count - moved));
        if (step < 0) {
            if (errno == EINTR) continue;
            return FailureCodeFor(errno, false);
        }
        if (step == 0) break;
        moved += step;
    }
    return 0;
}

uint16_t FileRewind(FileHandle handle) {
    return lseek(int(handle), 0, SEEK_SET) == 0 ? 0 : FailureCodeFor(errno, false);
}

// ------------------------------------------------ what a name is

PathKind KindOfPath(const char* name, uint16_t& code) {
    code = 0;
    struct stat status;
    if (stat(name, &status) == 0) {
        if (S_ISREG(status.st_mode)) return kPathRegular;
        return S_ISDIR(status.st_mode) ? kPathDirectory : kPathOther;
    }
    const int error = errno;
    if (error == ELOOP) return kPathLinkLoop;
    if (error == ENOTDIR) return kPathNotDirectory;
    if (error == ENOENT) return lstat(name, &status) == 0 ? kPathDanglingLink : kPathMissing;
    code = FailureCodeFor(error, false);
    return kPathUnreadable;
}

std::string LinkFollowed(const std::string& name) {
    std::string path = name;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::vector<char> target(size_t(status.st_size > 0 ? status.st_size : 255) + 2);
        const ssize_t length = readlink(path.c_str(), target.data(), target.size() - 1);
        if (length < 0 || size_t(length) >= target.size() - 1) return path;
        const std::string link(target.data(), size_t(length));
        const size_t slash = path.find_last_of('/');
        path = link[0] == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
    }
    return path;  // a loop: opening it fails, as it should
}

uint16_t FileIsRegular(FileHandle handle, bool& regular) {
    struct stat status;
    if (fstat(int(handle), &status) != 0) return FailureCodeFor(errno, false);
    regular = S_ISREG(status.st_mode);
    return 0;
}

bool FileMayBeWritten(const char* name) { return access(name, W_OK) == 0; }

bool FileHeldElsewhere(const char* name) {
    int descriptor;
    do {
        descriptor = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return false;
    bool held = false;
    struct stat status;
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        // The editors hold an exclusive flock and a record lock on the whole file.
        held = flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        struct flock whole = {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (!held && fcntl(descriptor, F_OFD_GETLK, &whole) == 0) held = whole.l_type != F_UNLCK;
    }
    close(descriptor);
    return held;
}

uint16_t NameIsFileOpen(const char* name, FileHandle handle, bool& same) {
    same = false;
    FileIdentity identity;
    const uint16_t code = FileIdentityOf(handle, identity);
    return code != 0 ? code : FileNamesIdentity(name, identity, same);
}

uint16_t FileLinkCount(FileHandle handle, int64_t& links) {
    struct stat status;
    if (fstat(int(handle), &status) != 0) return FailureCodeFor(errno, false);
    links = int64_t(status.st_nlink);
    return 0;
}

uint16_t DirectoryCreate(const char* name) { return mkdir(name, 0777) == 0 ? 0 : FailureCodeFor(errno, true); }

// ------------------------------------------------ new files put in place

uint16_t FileCreateUnique(std::string& name, FileHandle& handle) {
    handle = kClosedFile;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t seed = 0;
        if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != ssize_t(sizeof seed))
            seed = uint64_t(getpid()) * 2654435761u ^ uint64_t(time(nullptr)) * 40503u;
        seed ^= uint64_t(++counter) * 0x9E3779B97F4A7C15ull;
        std::string candidate = name + "-";
        for (int i = 0; i < 6; ++i, seed /= 62) candidate += digits[seed % 62];
        int descriptor;
        do {
            // O_EXCL: never through a link; 0666 under the umask and the
            // directory's default ACL, as any new file there.
            descriptor = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (descriptor < 0 && errno == EINTR);
        if (descriptor >= 0) {
            name = candidate;
            handle = descriptor;
            return 0;
        }
        if (errno != EEXIST) return FailureCodeFor(errno, true);
    }
    return kAccessDenied;
}

namespace {

// The names of a file's extended attributes, each ending in a zero byte.
// False when the file system has none to give (not a failure).
uint16_t AttributeNames(int descriptor, std::vector<char>& names) {
    names.clear();
    for (;;) {
        const ssize_t size = flistxattr(descriptor, nullptr, 0);
        if (size < 0) return errno == ENOTSUP || errno == ENOSYS ? 0 : FailureCodeFor(errno, false);
        names.resize(size_t(size));
        if (size == 0) return 0;
        const ssize_t got = flistxattr(descriptor, names.data(), names.size());
        if (got >= 0) {
            names.resize(size_t(got));
            return 0;
        }
        if (errno != ERANGE) return FailureCodeFor(errno, false);
    }
}

uint16_t AttributeValue(int descriptor, const char* name, std::vector<char>& value, bool& present) {
    present = false;
    for (;;) {
        const ssize_t size = fgetxattr(descriptor, name, nullptr, 0);
        if (size < 0) return errno == ENODATA ? 0 : FailureCodeFor(errno, false);
        value.resize(size_t(size));
        const ssize_t got = size == 0 ? 0 : fgetxattr(descriptor, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(size_t(got));
            present = true;
            return 0;
        }
        if (errno != ERANGE) return errno == ENODATA ? 0 : FailureCodeFor(errno, false);
    }
}

bool Listed(const std::vector<char>& names, const char* name) {
    for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1)
        if (std::strcmp(names.data() + at, name) == 0) return true;
    return false;
}

// Every extended attribute of `from` on `to` too, and none more.
uint16_t KeepExtendedAttributes(int from, int to, std::string& attribute) {
    std::vector<char> fromNames, toNames, value, present;
    uint16_t code = AttributeNames(from, fromNames);
    if (code == 0) code = AttributeNames(to, toNames);
    if (code != 0) {
        attribute = "extended attributes";
        return code;
    }
    for (size_t at = 0; at < fromNames.size(); at += std::strlen(fromNames.data() + at) + 1) {
        const char* name = fromNames.data() + at;
        attribute = name;
        bool there = false, already = false;
        code = AttributeValue(from, name, value, there);
        if (code == 0 && there) code = AttributeValue(to, name, present, already);
        if (code != 0) return code;
        if (!there || (already && present == value)) continue;  // the same already (a label given anew)
        if (fsetxattr(to, name, value.data(), value.size(), 0) != 0) return FailureCodeFor(errno, true);
    }
    // What the new file got of its own (an ACL from the directory's default) goes.
    for (size_t at = 0; at < toNames.size(); at += std::strlen(toNames.data() + at) + 1) {
        const char* name = toNames.data() + at;
        attribute = name;
        if (!Listed(fromNames, name) && fremovexattr(to, name) != 0 && errno != ENODATA)
            return FailureCodeFor(errno, true);
    }
    attribute.clear();
    return 0;
}

}  // namespace

uint16_t FileKeepAttributes(FileHandle from, FileHandle to, std::string& attribute) {
    struct stat status;
    attribute.clear();
    if (fstat(int(from), &status) != 0) return FailureCodeFor(errno, false);
    // The owner first: a change of owner may clear the set-id bits.
    if (fchown(int(to), status.st_uid, status.st_gid) != 0 && fchown(int(to), uid_t(-1), status.st_gid) != 0) {
        // Not allowed (not root, not in the group): the new file stays ours.
    }
    if (fchmod(int(to), status.st_mode & 07777) != 0) {
        attribute = "mode";
        return FailureCodeFor(errno, true);
    }
    // Then the attributes: an access ACL sets the group bits from its mask again.
    return KeepExtendedAttributes(int(from), int(to), attribute);
}

uint16_t FileReplaceHeld(const char* from, const char* to, FileHandle& held) {
    uint16_t code = 0;
    if (std::rename(from, to) != 0) code = errno == EBUSY ? kNameBusy : FailureCodeFor(errno, true);
    if (held != kClosedFile) close(int(held));
    held = kClosedFile;
    return code;
}

uint16_t FilePutAtNewName(const char* from, const char* to) {
    // A second name made only where there is none; then the first goes.
    if (link(from, to) == 0) {
        unlink(from);
        return 0;
    }
    int error = errno;
    if (error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS) {
        // A file system without hard links: a rename that replaces nothing.
        if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
        error = errno;
    }
    return error == EEXIST ? kNameTaken : error == EBUSY ? kNameBusy : FailureCodeFor(error, true);
}

uint16_t FileRemove(const char* name) { return unlink(name) == 0 ? 0 : FailureCodeFor(errno, true); }

namespace {

// The signals whose default ends the process, but SIGXFSZ, which datfile
// ignores (a write past the size limit fails instead).
bool EndsByDefault(int signalNumber) { return signalNumber != SIGXFSZ && SignalEndsByDefault(signalNumber); }

char removedName[4096];
volatile sig_atomic_t removalSet = 0;
dev_t removedDevice;
ino_t removedInode;
bool handlersSet = false;
sigset_t endingSignals;
sigset_t maskBeforeHold;
int holds = 0;  // held within held: the first hold keeps the mask, the last release puts it back

// Only async-signal-safe calls: removes the new file while its name still
// names it, then ends the process by the same signal.
void RemoveAndEnd(int signalNumber) {
    const int savedErrno = errno;
    struct stat status;
    if (removalSet && stat(removedName, &status) == 0 && status.st_dev == removedDevice &&
        status.st_ino == removedInode)
        unlink(removedName);
    removalSet = 0;
    errno = savedErrno;
    // The handler was reset to the default on entry: raised again, the signal
    // ends the process once this returns.
    raise(signalNumber);
}

void SetHandlers() {
    sigemptyset(&endingSignals);
    for (int number = 1; number < NSIG; ++number)
        if (EndsByDefault(number)) sigaddset(&endingSignals, number);
    for (int number = 1; number < NSIG; ++number) {
        if (!EndsByDefault(number)) continue;
        struct sigaction old;
        if (sigaction(number, nullptr, &old) != 0) continue;  // kept by the C library
        if (old.sa_handler == SIG_IGN) continue;  // ignored as the process started: stays so
        struct sigaction action = {};
        action.sa_handler = RemoveAndEnd;
        action.sa_flags = SA_RESETHAND;
        action.sa_mask = endingSignals;  // one handler at a time
        sigaction(number, &action, nullptr);
    }
    handlersSet = true;
}

}  // namespace

void HoldEndingSignals(bool hold) {
    if (!handlersSet) SetHandlers();
    if (hold && holds++ == 0) sigprocmask(SIG_BLOCK, &endingSignals, &maskBeforeHold);
    if (!hold && holds > 0 && --holds == 0) sigprocmask(SIG_SETMASK, &maskBeforeHold, nullptr);
}

void RemoveOnEndingSignal(const char* name, FileHandle handle) {
    HoldEndingSignals(true);
    removalSet = 0;
    struct stat status;
    if (name != nullptr && std::strlen(name) < sizeof removedName && fstat(int(handle), &status) == 0) {
        std::memcpy(removedName, name, std::strlen(name) + 1);
        removedDevice = status.st_dev;
        removedInode = status.st_ino;
        removalSet = 1;
    }
    HoldEndingSignals(false);
}

std::FILE* OpenOutputFile(const std::string& name, std::string& error) {
    errno = 0;
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) error = std::strerror(errno != 0 ? errno : EIO);
    return file;
}

// ------------------------------------------------ editing in the user's editor

std::string ScratchDirectory() {
    const char* directory = std::getenv("TMPDIR");
    return directory != nullptr && directory[0] != '\0' ? directory : "/tmp";
}

std::FILE* ScratchFileCreate(const std::string& stem, const std::string& suffix, std::string& name,
                             FileHandle& handle, std::string& error) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    handle = kClosedFile;
    std::string directory = ScratchDirectory();
    if (directory.back() != '/') directory += '/';
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t seed = 0;
        if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != ssize_t(sizeof seed))
            seed = uint64_t(getpid()) * 2654435761u ^ uint64_t(time(nullptr)) * 40503u ^ uint64_t(attempt) * 97u;
        std::string candidate = directory + stem + "-";
        for (int i = 0; i < 6; ++i, seed /= 62) candidate += digits[seed % 62];
        candidate += suffix;
        int descriptor;
        do {
            descriptor = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        } while (descriptor < 0 && errno == EINTR);
        if (descriptor < 0 && errno == EEXIST) continue;
        if (descriptor < 0) break;
        std::FILE* stream = fdopen(descriptor, "w+b");
        if (stream == nullptr) {
            error = std::strerror(errno);
            close(descriptor);
            unlink(candidate.c_str());
            return nullptr;
        }
        name = candidate;
        handle = descriptor;
        return stream;
    }
    error = directory + ": " + std::strerror(errno != 0 ? errno : EEXIST);
    return nullptr;
}

std::string UsersEditor() {
    for (const char* variable : {"VISUAL", "EDITOR"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "vi";
}

EditorEnd RunEditor(const std::string& editor, const std::string& name) {
    EditorEnd end;
    // As system() does: the terminal's Ctrl-C and Ctrl-\ are the editor's.
    struct sigaction ignore = {}, oldInterrupt, oldQuit;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInterrupt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    const std::string command = editor + " \"$1\"";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The signals as this process found them (a handler of ours is the
        // default after exec anyway; one ignored from the start stays so).
        sigaction(SIGINT, &oldInterrupt, nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
        execl("/bin/sh", "sh", "-c", command.c_str(), "sh", name.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child < 0) {
        end.error = std::strerror(errno);
    } else {
        int status = 0;
        pid_t waited;
        do {
            waited = waitpid(child, &status, 0);
        } while (waited < 0 && errno == EINTR);
        end.started = waited == child;
        if (!end.started) end.error = std::strerror(errno);
        else if (WIFSIGNALED(status)) {
            end.signal = WTERMSIG(status);
            end.signalName = strsignal(end.signal);
        }
        else end.status = WEXITSTATUS(status);
    }
    sigaction(SIGINT, &oldInterrupt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    return end;
}

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool ReadTerminalLine(std::string& line) {
    line.clear();
    char bytes[256];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return !line.empty();
        line.append(bytes, size_t(got));
        if (line.back() == '\n') break;
    }
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// ------------------------------------------------ other programs

uint16_t ProgramRun(const std::vector<std::string>& arguments, std::string& output, int& status) {
    output.clear();
    status = 0;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return FailureCodeFor(errno, false);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    pid_t child = -1;
    const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (started != 0) {
        close(pipeEnds[0]);
        return FailureCodeFor(started, false);
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        output.append(buffer, size_t(got));
    }
    close(pipeEnds[0]);
    int waited = 0;
    while (waitpid(child, &waited, 0) < 0)
        if (errno != EINTR) return FailureCodeFor(errno, false);
    status = WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
    // 127 with nothing written is the spawned child's own end when the
    // program could not be run: where the C library cannot tell the failure
    // to the parent (under an emulator such as qemu-user), this is all there is.
    if (status == 127 && output.empty()) return kNoSuchFile;
    return 0;
}

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}
