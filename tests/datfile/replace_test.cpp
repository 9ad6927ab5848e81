// How import replaces a file: under the editors' lock from start to end, by a
// new file of its own beside the target that no failure or ending signal
// leaves behind, keeping the target's mode, its link and refusing a file with
// other names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "run_datfile.h"
#include "scratch_dir.h"
#include "term_session.h"

namespace {

const char* const kJson = R"({"records": [{"name": "new"}]})";

std::string NewLevel() {
    std::string bytes(2 * 776, '\0');
    bytes.replace(776, 4, "\x03new");
    return bytes;
}

// An import that reads its JSON from a FIFO the test holds open, so it stays
// in the middle of its work (the target locked, its new file made) until the
// test writes the JSON and closes the FIFO.
struct StalledImport {
    TermSession session;
    int fifo = -1;

    ~StalledImport() {
        if (fifo >= 0) close(fifo);
    }
};

// The names in `directory` other than `known`.
std::vector<std::string> OtherNames(const std::string& directory, const std::vector<std::string>& known) {
    std::vector<std::string> others;
    for (const std::string& name : DirectoryNames(directory)) {
        bool listed = false;
        for (const std::string& k : known) listed = listed || k == name;
        if (!listed) others.push_back(name);
    }
    return others;
}

// Whether some process holds a flock lock on the file at `path`, as
// /proc/locks lists it (device as major:minor in hex, then the inode).
bool FlockHeld(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return false;
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(status.st_dev), minor(status.st_dev),
                  static_cast<unsigned long long>(status.st_ino));
    const std::string locks = ReadFileBytes("/proc/locks");
    for (size_t at = 0; at < locks.size();) {
        const size_t end = std::min(locks.find('\n', at), locks.size());
        const std::string line = locks.substr(at, end - at);
        if (line.find(" FLOCK ") != std::string::npos && line.find(std::string(" ") + file + " ") != std::string::npos)
            return true;
        at = end + 1;
    }
    return false;
}

// Starts the import and waits, up to a bound, until its new file is there
// (the target itself is not made before the import is done).
bool StartStalled(StalledImport& import, const std::string& dir, const std::string& target,
                  const std::vector<std::string>& known) {
    const size_t made = 1;
    const std::string fifoPath = dir + "/in.fifo";
    if (mkfifo(fifoPath.c_str(), 0600) != 0) return false;
    import.fifo = open(fifoPath.c_str(), O_RDWR);  // read-write: no wait for the reader
    SessionOptions options;
    options.program = DATFILE_PATH;
    options.args = {"import", "in.fifo", target};
    options.workDir = dir;
    if (import.fifo < 0 || !import.session.Start(options)) return false;
    std::vector<std::string> names = known;
    names.push_back("in.fifo");
    for (int waited = 0; waited < 5000; waited += 10) {
        if (OtherNames(dir, names).size() == made) return true;
        usleep(10000);
    }
    return false;
}

// A stalled import of LEVEL1.DAT in `dir`, over an old file when `existed`
// (its name then added to `known`) or where there is none.
bool StartStalledOverLevel(StalledImport& import, const std::string& dir, bool existed,
                           std::vector<std::string>& known) {
    if (existed) {
        WriteFileBytes(dir + "/LEVEL1.DAT", "old");
        known.push_back("LEVEL1.DAT");
    }
    return StartStalled(import, dir, "LEVEL1.DAT", known);
}

// Ends a stalled import by writing the JSON and closing the FIFO.
void FinishStalled(StalledImport& import, const std::string& json = kJson) {
    ASSERT_EQ(write(import.fifo, json.data(), json.size()), ssize_t(json.size()));
    close(import.fifo);
    import.fifo = -1;
}

bool SkippedUnderLauncher() { return !TermSession::Launcher().empty(); }

TEST(ReplaceFile, HoldsTheLockFromStartToEnd) {
    ScopedTempDir dir;
    WriteFileBytes(dir.File("LEVEL1.DAT"), "old");
    StalledImport first;
    ASSERT_TRUE(StartStalled(first, dir.path, "LEVEL1.DAT", {"LEVEL1.DAT"}));

    // A second import and an editor are refused meanwhile.
    WriteFileBytes(dir.File("in.json"), kJson);
    const RunResult second = RunDatfile({"import", "in.json", "LEVEL1.DAT"}, dir.path);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err,
              "datfile: LEVEL1.DAT: open in an editor or another datfile; left as it is\n");
    TermSession editor;
    SessionOptions options;
    options.program = LEVELEDIT_PATH;
    options.workDir = dir.path;
    ASSERT_TRUE(editor.Start(options));
    ASSERT_TRUE(editor.Send("1\r"));
    EXPECT_EQ(editor.WaitExit(), 5) << editor.ScreenText();
    EXPECT_NE(editor.ScreenText().find("Runtime error 005"), std::string::npos) << editor.ScreenText();
    EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), "old");

    FinishStalled(first);
    EXPECT_EQ(first.session.WaitExit(), 0) << first.session.Output();
    EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), NewLevel());
    EXPECT_EQ(DirectoryNames(dir.path), (std::vector<std::string>{"LEVEL1.DAT", "in.fifo", "in.json"}));
}

// No core file may land in the test's directories.
void NoCoreFiles() {
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// Every signal whose default ends the process, in the middle: the new file
// goes, the target stays as it was (or missing), and the process ends by
// that signal. SIGKILL cannot be handled: only the new file may remain, and
// a missing target is still missing, never there empty.
TEST(ReplaceFile, EndingSignalsLeaveNothingBehind) {
    if (SkippedUnderLauncher()) GTEST_SKIP() << "POSIX signals";
    NoCoreFiles();
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGRTMIN + 2, SIGKILL};
    for (int signalNumber : signals) {
        for (bool existed : {true, false}) {
            SCOPED_TRACE(std::to_string(signalNumber) + (existed ? " existing" : " missing"));
            ScopedTempDir dir;
            std::vector<std::string> known;
            StalledImport import;
            ASSERT_TRUE(StartStalledOverLevel(import, dir.path, existed, known));
            import.session.Kill(signalNumber);
            EXPECT_EQ(import.session.WaitExit(), 128 + signalNumber);
            known.push_back("in.fifo");
            std::vector<std::string> left = OtherNames(dir.path, known);
            if (signalNumber == SIGKILL) {
                ASSERT_EQ(left.size(), 1u);
                EXPECT_EQ(left[0].rfind("LEVEL1.DAT.datfile-", 0), 0u) << left[0];
                std::remove(dir.File(left[0]).c_str());
            } else {
                EXPECT_EQ(left, std::vector<std::string>{});
            }
            EXPECT_EQ(DirectoryNames(dir.path), SortedNames(known));
            if (existed) {
                EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), "old");
            }
        }
    }
}

// A file moved in under the name of a missing target during the import is
// another program's: neither a failure, an ending signal nor the end of the
// import removes or replaces it. An existing target replaced meanwhile is
// not replaced again.
TEST(ReplaceFile, AFileMovedInMeanwhileIsKept) {
    if (SkippedUnderLauncher()) GTEST_SKIP() << "POSIX signals and renames under a held import";
    enum Ending { kSignal, kBadJson, kDone };
    for (Ending ending : {kSignal, kBadJson, kDone}) {
        for (bool existed : {false, true}) {
            SCOPED_TRACE(std::to_string(ending) + (existed ? " existing" : " missing"));
            ScopedTempDir dir;
            std::vector<std::string> known;
            StalledImport import;
            ASSERT_TRUE(StartStalledOverLevel(import, dir.path, existed, known));
            WriteFileBytes(dir.File("theirs"), "moved in");
            ASSERT_EQ(rename(dir.File("theirs").c_str(), dir.File("LEVEL1.DAT").c_str()), 0);
            if (ending == kSignal) {
                import.session.Kill(SIGTERM);
                EXPECT_EQ(import.session.WaitExit(), 128 + SIGTERM);
            } else {
                FinishStalled(import, ending == kBadJson ? "{\"records\": [{\"reward\": 1.5}]}" : kJson);
                EXPECT_EQ(import.session.WaitExit(), 1);
                if (ending == kDone) {
                    EXPECT_TRUE(import.session.WaitForText(
                        std::string("LEVEL1.DAT: ") +
                        (existed ? "replaced by another program meanwhile" : "made by another program meanwhile")))
                        << import.session.ScreenText();
                }
            }
            EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), "moved in");
            EXPECT_EQ(DirectoryNames(dir.path), (std::vector<std::string>{"LEVEL1.DAT", "in.fifo"}));
        }
    }
}

// A missing target comes into being whole, and already held: an editor that
// starts the moment the name appears is refused until the import ends.
TEST(ReplaceFile, AMissingTargetAppearsWholeAndHeld) {
    if (SkippedUnderLauncher()) GTEST_SKIP() << "POSIX locks seen from outside";
    ScopedTempDir dir;
    StalledImport import;
    ASSERT_TRUE(StartStalled(import, dir.path, "LEVEL1.DAT", {}));
    EXPECT_EQ(DirectoryNames(dir.path).size(), 2u);  // in.fifo and the new file, no target yet
    // The new file is locked from the start, as the editors lock their file.
    const std::vector<std::string> made = OtherNames(dir.path, {"in.fifo"});
    ASSERT_EQ(made.size(), 1u);
    // (It is made, then locked at once: the look waits, up to a bound, for
    // the lock to show in /proc/locks, without taking one.)
    const int descriptor = open(dir.File(made[0]).c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    bool held = false;
    for (int waited = 0; waited < 5000 && !held; waited += 10) {
        held = FlockHeld(dir.File(made[0]));
        if (!held) usleep(10000);
    }
    EXPECT_TRUE(held);
    EXPECT_NE(flock(descriptor, LOCK_EX | LOCK_NB), 0);
    close(descriptor);
    FinishStalled(import);
    EXPECT_EQ(import.session.WaitExit(), 0) << import.session.Output();
    EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), NewLevel());
    EXPECT_EQ(DirectoryNames(dir.path), (std::vector<std::string>{"LEVEL1.DAT", "in.fifo"}));
}

TEST(ReplaceFile, AFileTooLargeIsARefusal) {
    if (SkippedUnderLauncher()) GTEST_SKIP() << "the POSIX file size limit";
    ScopedTempDir dir;
    WriteFileBytes(dir.File("LEVEL1.DAT"), "old");
    WriteFileBytes(dir.File("in.json"), R"({"records": [{}, {}, {}]})");  // 3104 bytes
    TermSession import;
    SessionOptions options;
    options.program = DATFILE_PATH;
    options.args = {"import", "in.json", "LEVEL1.DAT"};
    options.workDir = dir.path;
    options.fileSizeLimit = 2000;
    ASSERT_TRUE(import.Start(options));
    EXPECT_EQ(import.WaitExit(), 1);
    EXPECT_TRUE(import.WaitForText("datfile: LEVEL1.DAT: disk full or file too large; left as it is"))
        << import.ScreenText();
    EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), "old");
    EXPECT_EQ(DirectoryNames(dir.path), (std::vector<std::string>{"LEVEL1.DAT", "in.json"}));
}

TEST(ReplaceFile, KeepsTheModeAndTheLink) {
    if (SkippedUnderLauncher()) GTEST_SKIP() << "POSIX modes and symbolic links";
    ScopedTempDir dir;
    WriteFileBytes(dir.File("in.json"), kJson);
    ASSERT_EQ(mkdir(dir.File("store").c_str(), 0700), 0);
    WriteFileBytes(dir.File("store/level-one"), "old");
    ASSERT_EQ(chmod(dir.File("store/level-one").c_str(), 0640), 0);
    ASSERT_EQ(symlink("store/level-one", dir.File("LEVEL1.DAT").c_str()), 0);

    const RunResult result = RunDatfile({"import", "in.json", "LEVEL1.DAT"}, dir.path);
    EXPECT_EQ(result.status, 0) << result.err;
    struct stat status;
    ASSERT_EQ(lstat(dir.File("LEVEL1.DAT").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(stat(dir.File("store/level-one").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFileBytes(dir.File("store/level-one")), NewLevel());
    EXPECT_EQ(DirectoryNames(dir.File("store")), (std::vector<std::string>{"level-one"}));
    EXPECT_EQ(DirectoryNames(dir.path), (std::vector<std::string>{"LEVEL1.DAT", "in.json", "store"}));
}

TEST(ReplaceFile, RefusesAFileWithOtherNames) {
    ScopedTempDir dir;
    WriteFileBytes(dir.File("in.json"), kJson);
    WriteFileBytes(dir.File("LEVEL1.DAT"), "old");
    ASSERT_EQ(link(dir.File("LEVEL1.DAT").c_str(), dir.File("backup").c_str()), 0);
    const RunResult result = RunDatfile({"import", "in.json", "LEVEL1.DAT"}, dir.path);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "datfile: LEVEL1.DAT: has 2 names (hard links), which would keep the old bytes; left as it is\n");
    EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), "old");
    EXPECT_EQ(DirectoryNames(dir.path), (std::vector<std::string>{"LEVEL1.DAT", "backup", "in.json"}));
}

}  // namespace

namespace {

struct TargetCase {
    const char* what;
    std::function<bool(const std::string& dir)> make;  // false: the system does not let us make it
    std::string target;
    std::string cause;  // after "datfile: TARGET: ", before "; left as it is"
};

// Names that are no regular file: each refused by its cause, nothing made,
// nothing removed, for import, merge's OURS and demo's files alike.
TEST(ReplaceFile, RefusesWhatIsNoRegularFileByItsCause) {
    if (SkippedUnderLauncher()) GTEST_SKIP() << "POSIX FIFOs, device nodes and links";
    const std::string notRegular = "not a regular file (a device, a FIFO or a socket)";
    const std::vector<TargetCase> cases = {
        {"a FIFO", [](const std::string& d) { return mkfifo((d + "/LEVEL1.DAT").c_str(), 0600) == 0; }, "LEVEL1.DAT",
         notRegular},
        {"a device node",
         [](const std::string& d) { return mknod((d + "/LEVEL1.DAT").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         "LEVEL1.DAT", notRegular},
        {"a directory", [](const std::string& d) { return mkdir((d + "/LEVEL1.DAT").c_str(), 0700) == 0; },
         "LEVEL1.DAT", "not a regular file but a directory"},
        {"a link to a missing file",
         [](const std::string& d) { return symlink("missing", (d + "/LEVEL1.DAT").c_str()) == 0; }, "LEVEL1.DAT",
         "a symbolic link to a missing file, which the editors refuse too"},
        {"a link loop",
         [](const std::string& d) {
             return symlink("LEVEL2.DAT", (d + "/LEVEL1.DAT").c_str()) == 0 &&
                    symlink("LEVEL1.DAT", (d + "/LEVEL2.DAT").c_str()) == 0;
         },
         "LEVEL1.DAT", "a loop of symbolic links"},
        {"a file on the path",
         [](const std::string& d) {
             WriteFileBytes(d + "/afile", "a file");
             return true;
         },
         "afile/LEVEL1.DAT", "not a directory: a name on its path is a file"},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* command : {"import", "merge", "demo"}) {
            ScopedTempDir dir;
            WriteFileBytes(dir.File("in.json"), kJson);
            WriteFileBytes(dir.File("base"), NewLevel());
            if (!c.make(dir.path)) {
                std::printf("skipped %s: %s\n", c.what, std::strerror(errno));
                continue;
            }
            const std::vector<std::string> before = DirectoryNames(dir.path);
            std::vector<std::string> args = {"import", "in.json", c.target};
            std::string target = c.target;
            if (std::string(command) == "merge") args = {"merge", "--kind", "level", "base", c.target, "base"};
            if (std::string(command) == "demo") {
                if (c.target != "LEVEL1.DAT") continue;  // demo names its own files
                args = {"demo", "--force", "."};
                target = "./LEVEL1.DAT";
            }
            const RunResult result = RunDatfile(args, dir.path);
            EXPECT_EQ(result.status, 1) << command;
            EXPECT_NE(result.err.find("datfile: " + target + ": " + c.cause + "; left as it is\n"), std::string::npos)
                << command << ": " << result.err;
            std::vector<std::string> after = DirectoryNames(dir.path);
            if (std::string(command) == "demo") after.erase(std::find(after.begin(), after.end(), "RIDDLES.DAT"));
            EXPECT_EQ(after, before) << command;
        }
    }
}

}  // namespace

namespace {

// getfacl's lines for a file, or "" when getfacl cannot be run.
std::string AclOf(const std::string& dir, const std::string& name) {
    const RunResult result = RunProgram("getfacl", {"--omit-header", "--absolute-names", name}, dir);
    return result.status == 0 ? result.out : "";
}

bool HaveAclTools(std::string& why) {
    try {
        ScopedTempDir dir;
        if (RunProgram("setfacl", {"--version"}, dir.path).status == 0 &&
            RunProgram("getfacl", {"--version"}, dir.path).status == 0)
            return true;
        why = "setfacl --version fails";
    } catch (const std::runtime_error& notStarted) {
        why = std::string("no setfacl (package acl): ") + notStarted.what();
    }
    return false;
}

// The access ACL (its mask not widened) and the other extended attributes go
// to the new file; an ACL the new file would inherit from its directory's
// default, which the old file did not have, does not.
TEST(ReplaceFile, KeepsTheAclAndTheExtendedAttributes) {
    if (SkippedUnderLauncher()) GTEST_SKIP() << "POSIX ACLs";
    std::string why;
    if (!HaveAclTools(why)) GTEST_SKIP() << why;
    ScopedTempDir dir;
    WriteFileBytes(dir.File("in.json"), kJson);
    WriteFileBytes(dir.File("LEVEL1.DAT"), "old");
    const RunResult set = RunProgram("setfacl", {"-m", "u:nobody:rw-,g::r--,m::r--,o::---", "LEVEL1.DAT"}, dir.path);
    if (set.status != 0) GTEST_SKIP() << "the file system takes no ACL here: " << set.err;
    if (setxattr(dir.File("LEVEL1.DAT").c_str(), "user.origin", "demo", 4, 0) != 0)
        GTEST_SKIP() << "the file system takes no user attributes here: " << std::strerror(errno);
    const std::string acl = AclOf(dir.path, "LEVEL1.DAT");
    ASSERT_NE(acl.find("mask::r--"), std::string::npos) << acl;

    RunResult result = RunDatfile({"import", "in.json", "LEVEL1.DAT"}, dir.path);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), NewLevel());
    EXPECT_EQ(AclOf(dir.path, "LEVEL1.DAT"), acl);
    char value[16] = {};
    EXPECT_EQ(getxattr(dir.File("LEVEL1.DAT").c_str(), "user.origin", value, sizeof value), 4);
    EXPECT_STREQ(value, "demo");

    // A directory's default ACL is not given to a file that had no ACL.
    ASSERT_EQ(mkdir(dir.File("shared").c_str(), 0755), 0);
    ASSERT_EQ(RunProgram("setfacl", {"-d", "-m", "u:nobody:rwx", "shared"}, dir.path).status, 0);
    WriteFileBytes(dir.File("shared/LEVEL1.DAT"), "old");
    ASSERT_EQ(RunProgram("setfacl", {"-b", "shared/LEVEL1.DAT"}, dir.path).status, 0);
    ASSERT_EQ(chmod(dir.File("shared/LEVEL1.DAT").c_str(), 0600), 0);
    const std::string plain = AclOf(dir.path, "shared/LEVEL1.DAT");
    result = RunDatfile({"import", "in.json", "shared/LEVEL1.DAT"}, dir.path);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(AclOf(dir.path, "shared/LEVEL1.DAT"), plain);
    EXPECT_EQ(plain, "user::rw-\ngroup::---\nother::---\n\n");
}

}  // namespace

namespace {

// Runs datfile as the user nobody (when root) on a pseudo-terminal; its exit
// status, and what it wrote.
int RunAsNobody(const std::vector<std::string>& args, const std::string& dir, std::string& output) {
    TermSession session;
    SessionOptions options;
    options.program = RunningAsRoot() ? CopyForEveryUser(DATFILE_PATH) : DATFILE_PATH;
    options.args = args;
    options.workDir = dir;
    options.asNobody = true;
    options.cols = 250;  // one message, one row
    if (!session.Start(options)) return -1;
    const int status = session.WaitExit();
    session.WaitFor([] { return false; }, 200);  // what it wrote last, drawn
    output = session.ScreenText();
    return status;
}

// A read-only directory and a read-only file are told as what they are.
TEST(ReplaceFile, ReadOnlyDirectoriesAndFilesAreToldAsSuch) {
    if (SkippedUnderLauncher()) GTEST_SKIP() << "POSIX permissions";
    ScopedTempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    WriteFileBytes(dir.File("in.json"), kJson);
    ASSERT_EQ(mkdir(dir.File("ro").c_str(), 0755), 0);
    WriteFileBytes(dir.File("ro/LEVEL1.DAT"), "old");
    ASSERT_EQ(chmod(dir.File("ro/LEVEL1.DAT").c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.File("ro").c_str(), 0555), 0);
    ASSERT_EQ(mkdir(dir.File("rw").c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.File("rw").c_str(), 0777), 0);
    WriteFileBytes(dir.File("rw/LEVEL1.DAT"), "old");
    ASSERT_EQ(chmod(dir.File("rw/LEVEL1.DAT").c_str(), 0444), 0);
    struct Case {
        std::string target, message;
    } cases[] = {
        {"ro/LEVEL1.DAT", "ro: may not be written (a read-only directory), so no new file can be made there; "
                          "ro/LEVEL1.DAT left as it is"},
        {"ro/LEVEL2.DAT", "ro: may not be written (a read-only directory), so no new file can be made there; "
                          "ro/LEVEL2.DAT left as it is"},
        {"rw/LEVEL1.DAT", "rw/LEVEL1.DAT: may not be written; left as it is"},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(RunAsNobody({"import", "in.json", c.target}, dir.path, output), 1) << c.target;
        EXPECT_NE(output.find("datfile: " + c.message), std::string::npos) << output;
    }
    EXPECT_EQ(DirectoryNames(dir.File("ro")), (std::vector<std::string>{"LEVEL1.DAT"}));
    EXPECT_EQ(DirectoryNames(dir.File("rw")), (std::vector<std::string>{"LEVEL1.DAT"}));
    EXPECT_EQ(ReadFileBytes(dir.File("ro/LEVEL1.DAT")), "old");
    chmod(dir.File("ro").c_str(), 0755);
}

// A file bind-mounted over the target cannot be renamed over: told so, and
// the new file goes.
TEST(ReplaceFile, ABindMountedFileIsToldAsSuch) {
    if (SkippedUnderLauncher()) GTEST_SKIP() << "POSIX mounts";
    if (!RunningAsRoot()) GTEST_SKIP() << "a bind mount needs root";
    ScopedTempDir dir;
    WriteFileBytes(dir.File("in.json"), kJson);
    WriteFileBytes(dir.File("LEVEL1.DAT"), "old");
    WriteFileBytes(dir.File("mounted"), "mounted");
    const std::string script = "mount --bind mounted LEVEL1.DAT || exit 77; '" + std::string(DATFILE_PATH) +
                               "' import in.json LEVEL1.DAT; status=$?; cat LEVEL1.DAT; exit $status";
    // unshare is tried alone first: in a plain chroot or a container it fails
    // itself (status 1, like datfile's refusal), and the test has no ground.
    RunResult result;
    try {
        result = RunProgram("unshare", {"--mount", "--propagation", "private", "true"}, dir.path);
    } catch (const std::runtime_error& notStarted) {
        GTEST_SKIP() << "no unshare (package util-linux): " << notStarted.what();
    }
    if (result.status != 0) GTEST_SKIP() << "no private mount namespace here: " << result.err;
    result = RunProgram("unshare", {"--mount", "--propagation", "private", "sh", "-c", script}, dir.path);
    if (result.status == 77) GTEST_SKIP() << "no bind mount here: " << result.err;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "datfile: LEVEL1.DAT: cannot be replaced: a mount point (such as a bind-mounted file), which cannot be "
              "renamed over; left as it is\n");
    EXPECT_EQ(result.out, "mounted");
    EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), "old");
    EXPECT_EQ(DirectoryNames(dir.path), (std::vector<std::string>{"LEVEL1.DAT", "in.json", "mounted"}));
}

}  // namespace
