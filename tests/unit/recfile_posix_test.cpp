// Record files over the POSIX file operations: errno codes, the file size
// limit, links, and other programs changing a file that is open.
#include "recfile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "record_file_fixture.h"
#include "scratch_dir.h"

namespace {

using RecordFilePosixTest = RecordFileFixture;

TEST_F(RecordFilePosixTest, CreateDoesNotFollowALinkToAMissingFile) {
    const std::string target = directory + "/ELSEWHERE.DAT";
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    Create(file, path.c_str(), kSlot);
    EXPECT_EQ(IoResult(), kAccessDenied);
    EXPECT_FALSE(file.isOpen);
    EXPECT_EQ(FileLength(target), -1);  // not created
}

// Another program changing the file: every AtEnd and every ReadSlot outside
// read-ahead sees the file as it is now.
TEST_F(RecordFilePosixTest, AtEndAndReadSlotSeeChangesMadeByOthers) {
    WriteFileBytes(path, Slot('a') + Slot('b'));
    OpenExisting(file, path.c_str(), kSlot);
    ASSERT_EQ(IoResult(), 0);
    uint8_t buffer[kSlot];
    auto slotAt = [&](int slot) {
        SeekSlot(file, slot);
        ReadSlot(file, buffer);
        return std::string(reinterpret_cast<char*>(buffer), kSlot);
    };
    EXPECT_EQ(slotAt(1), Slot('b'));
    SeekSlot(file, 2);
    EXPECT_TRUE(AtEnd(file));

    WriteFileBytes(path, Slot('a') + Slot('x') + Slot('c'));  // rewritten and grown
    SeekSlot(file, 2);
    EXPECT_FALSE(AtEnd(file));
    EXPECT_EQ(slotAt(2), Slot('c'));
    EXPECT_EQ(slotAt(1), Slot('x'));
    EXPECT_EQ(IoResult(), 0);

    ASSERT_EQ(truncate(path.c_str(), kSlot), 0);  // cut short
    SeekSlot(file, 1);
    EXPECT_TRUE(AtEnd(file));
    slotAt(1);
    EXPECT_EQ(IoResult(), kShortRead);
}

// Read-ahead answers from what it read until it stops; then reads go to the
// file again.
TEST_F(RecordFilePosixTest, ReadAheadHoldsBytesOnlyUntilItStops) {
    WriteFileBytes(path, Slot('a') + Slot('b') + Slot('c'));
    OpenExisting(file, path.c_str(), kSlot);
    uint8_t buffer[kSlot];
    StartReadAhead(file);
    SeekSlot(file, 1);
    ReadSlot(file, buffer);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), kSlot), Slot('b'));
    EXPECT_FALSE(AtEnd(file));
    ReadSlot(file, buffer);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), kSlot), Slot('c'));
    EXPECT_TRUE(AtEnd(file));
    StopReadAhead(file);
    EXPECT_EQ(IoResult(), 0);

    WriteFileBytes(path, Slot('a') + Slot('y') + Slot('z') + Slot('d'));
    SeekSlot(file, 3);
    EXPECT_FALSE(AtEnd(file));
    SeekSlot(file, 2);
    ReadSlot(file, buffer);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), kSlot), Slot('z'));
    EXPECT_EQ(IoResult(), 0);
}

// A new file renamed over the name while the file is open (as git checkout,
// cp --remove-destination and rsync do): FollowName takes the new file, and
// what is written after that lands there, compared with the record as shown.
TEST_F(RecordFilePosixTest, FollowNameTakesTheFileRenamedOverTheName) {
    WriteFileBytes(path, Slot('a') + Slot('b'));
    const std::string old = directory + "/old";
    ASSERT_EQ(link(path.c_str(), old.c_str()), 0);  // the replaced file stays to be looked at
    OpenExisting(file, path.c_str(), kSlot);
    uint8_t buffer[kSlot];
    SeekSlot(file, 1);
    ReadSlot(file, buffer);
    FollowName(file);  // nothing changed
    ASSERT_EQ(IoResult(), 0);

    const std::string fresh = directory + "/fresh";
    WriteFileBytes(fresh, Slot('a') + Slot('b') + Slot('n'));
    ASSERT_EQ(rename(fresh.c_str(), path.c_str()), 0);
    FollowName(file);
    ASSERT_EQ(IoResult(), 0);
    SeekSlot(file, 2);
    EXPECT_FALSE(AtEnd(file));  // the new file's length
    std::memset(buffer, 'Z', sizeof buffer);
    SeekSlot(file, 1);
    WriteShownSlot(file, buffer, true);  // slot 1 is in the new file as shown
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(ReadFileBytes(path), Slot('a') + Slot('Z') + Slot('n'));
    EXPECT_EQ(ReadFileBytes(old), Slot('a') + Slot('b'));
    // The new file is held as at opening: locked against a second holder.
    const int other = open(path.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
}

// A name that another program holds locked, or that names nothing any more,
// cannot be followed: FollowName fails and the file held stays held.
TEST_F(RecordFilePosixTest, FollowNameFailsWhenTheNewFileIsHeldOrTheNameIsGone) {
    WriteFileBytes(path, Slot('a'));
    OpenExisting(file, path.c_str(), kSlot);
    const std::string fresh = directory + "/fresh";
    WriteFileBytes(fresh, Slot('b'));
    const int locker = open(fresh.c_str(), O_RDWR);
    ASSERT_GE(locker, 0);
    ASSERT_EQ(flock(locker, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(rename(fresh.c_str(), path.c_str()), 0);
    FollowName(file);
    EXPECT_EQ(IoResult(), kAccessDenied);
    close(locker);

    ASSERT_EQ(unlink(path.c_str()), 0);
    FollowName(file);
    EXPECT_EQ(IoResult(), kNoSuchFile);
    EXPECT_TRUE(file.isOpen);
    SeekSlot(file, 0);
    EXPECT_FALSE(AtEnd(file));  // still the file opened first, with its slot
    EXPECT_EQ(IoResult(), 0);
}

// What git does to a file it replaces: the name names nothing for a moment,
// then a new empty file, which is written after another moment. FollowName
// keeps the file held meanwhile and takes the new one once it is written.
TEST_F(RecordFilePosixTest, FollowNameWaitsWhileTheNameIsMissingOrItsFileNotYetWritten) {
    WriteFileBytes(path, Slot('a') + Slot('b'));
    OpenExisting(file, path.c_str(), kSlot);
    ASSERT_EQ(IoResult(), 0);
    ASSERT_EQ(unlink(path.c_str()), 0);
    const std::string bytes = Slot('a') + Slot('c') + Slot('d');
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        usleep(100000);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        usleep(100000);
        const bool written = fd >= 0 && write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        _exit(written ? 0 : 1);
    }
    const bool followed = FollowName(file);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(IoResult(), 0);
    EXPECT_TRUE(followed);
    uint8_t buffer[kSlot];
    SeekSlot(file, 2);
    ReadSlot(file, buffer);  // the new file, whole
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), kSlot), Slot('d'));
}

// An edit written into a file that another program then replaces with its
// own version, as git does when it checked the file before the write and
// writes the new one after it: when FollowName takes the new file, the slot
// there decides. As before the write: written again. Holding the write: left.
// Anything else: 110, the write marked lost. Only edits are kept; a new file
// renamed over the name between the look and the write is caught by the
// write's own look after it.
TEST_F(RecordFilePosixTest, FollowNameMakesAnEditWrittenIntoTheReplacedFileAgain) {
    const std::string edit = Slot('Z');
    const std::string before = Slot('a') + Slot('b');
    const struct {
        const char* what;
        int slot;            // written: 1 (shown from its slot) or 2 (a new one)
        bool edited;
        bool beforeTheWrite; // the new file is put there between the look and the write
        std::string fresh;   // the new file under the name
        uint16_t failure;
        std::string after;
        int writtenLater;    // seconds after now that the new file was written
    } cases[] = {
        {"as before", 1, true, false, Slot('o') + Slot('b') + Slot('c'), 0, Slot('o') + edit + Slot('c'), 0},
        {"as before, replaced during the write", 1, true, true, Slot('o') + Slot('b'), 0, Slot('o') + edit, 0},
        {"holding the write", 1, true, false, Slot('o') + edit, 0, Slot('o') + edit, 0},
        {"changed by both", 1, true, false, Slot('o') + Slot('p'), kRecordChanged, Slot('o') + Slot('p'), 0},
        {"cut away", 1, true, false, Slot('o'), kRecordChanged, Slot('o'), 0},
        {"not an edit", 1, false, false, Slot('o') + Slot('b'), 0, Slot('o') + Slot('b'), 0},
        {"new record, not in the new file", 2, true, false, Slot('o') + Slot('b'), 0, Slot('o') + Slot('b') + edit, 0},
        {"new record, one it would leave a hole before", 2, true, false, Slot('o'), kRecordChanged, Slot('o'), 0},
        {"new record, another in its slot", 2, true, false, before + Slot('n'), kRecordChanged, before + Slot('n'), 0},
        // Written long after the edit, or long before it (its time kept from
        // elsewhere): the user's own replacement (git stash, tar x), no race.
        {"as before, written a minute later", 1, true, false, Slot('o') + Slot('b'), 0, Slot('o') + Slot('b'), 60},
        {"changed by both, written an hour before", 1, true, false, Slot('o') + Slot('p'), 0, Slot('o') + Slot('p'), -3600},
    };
    const std::string fresh = directory + "/fresh";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(path, before);
        OpenExisting(file, path.c_str(), kSlot);
        uint8_t buffer[kSlot];
        SeekSlot(file, 1);
        ReadSlot(file, buffer);
        ASSERT_EQ(IoResult(), 0);
        WriteFileBytes(fresh, c.fresh);
        if (c.writtenLater != 0) {
            struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + c.writtenLater, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, fresh.c_str(), times, 0), 0);
        }
        if (c.beforeTheWrite) {
            ASSERT_EQ(rename(fresh.c_str(), path.c_str()), 0);
        }
        std::memset(buffer, 'Z', sizeof buffer);
        SeekSlot(file, c.slot);
        WriteShownSlot(file, buffer, c.edited);
        ASSERT_EQ(IoResult(), 0);
        if (!c.beforeTheWrite) {
            ASSERT_EQ(rename(fresh.c_str(), path.c_str()), 0);
            EXPECT_TRUE(FollowName(file));
        }
        EXPECT_EQ(IoResult(), c.failure);
        EXPECT_EQ(file.lastWrite.lost, c.failure != 0);
        EXPECT_EQ(file.position, (c.slot + 1) * kSlot);  // as the write left it
        EXPECT_EQ(ReadFileBytes(path), c.after);
        if (c.failure != 0) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(file.lastWrite.written), kSlot), edit);
        }
        Close(file);
        ASSERT_EQ(IoResult(), 0);
    }
}

// The length as it is now, also after a change in place, which no identity
// check sees.
TEST_F(RecordFilePosixTest, LookAtLengthTellsAChangeInPlace) {
    WriteFileBytes(path, Slot('a') + Slot('b'));
    OpenExisting(file, path.c_str(), kSlot);
    EXPECT_TRUE(LookAtLength(file));
    EXPECT_EQ(file.length, 2 * kSlot);
    EXPECT_FALSE(LookAtLength(file));
    ASSERT_EQ(truncate(path.c_str(), kSlot), 0);
    EXPECT_TRUE(LookAtLength(file));
    EXPECT_EQ(file.length, kSlot);
    WriteFileBytes(path, Slot('a') + Slot('b') + Slot('c'));
    EXPECT_TRUE(LookAtLength(file));
    EXPECT_EQ(file.length, 3 * kSlot);
    EXPECT_EQ(IoResult(), 0);
}

// A record that was shown from no slot is written only where it leaves no
// gap of slots no record was written into: right after the file's last
// slot, or anywhere inside it for an empty file's slot 1 (the gap is slot 0).
TEST_F(RecordFilePosixTest, AShownSlotWriteNeverLeavesAHole) {
    const struct {
        std::string before;
        int slot;
        uint16_t failure;
        std::string after;
    } cases[] = {
        {Slot('0') + Slot('a'), 2, 0, Slot('0') + Slot('a') + Slot('N')},
        {Slot('0') + Slot('a'), 3, kShortRead, Slot('0') + Slot('a')},
        {Slot('0') + Slot('a'), 5, kShortRead, Slot('0') + Slot('a')},
        {"", 1, 0, std::string(kSlot, '\0') + Slot('N')},
        {"", 2, kShortRead, ""},
        {std::string(100, 'p'), 1, 0, std::string(100, 'p') + std::string(kSlot - 100, '\0') + Slot('N')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before.size()) + " bytes, slot " + std::to_string(c.slot));
        WriteFileBytes(path, c.before);
        OpenExisting(file, path.c_str(), kSlot);
        ASSERT_EQ(IoResult(), 0);
        SeekSlot(file, c.slot);
        WriteShownSlot(file, Slot('N').data(), true);
        EXPECT_EQ(IoResult(), c.failure);
        Close(file);
        EXPECT_EQ(ReadFileBytes(path), c.after);
    }
}

// A write that runs into the file size limit part-way through a new slot
// leaves the file as it was: no partial slot behind.
// While a slot write holds the file, another program's cut by its name waits
// until the hold is let go; a program that has the file open already keeps
// the hold out, which is no failure (the write then goes on unheld).
TEST_F(RecordFilePosixTest, AHeldFileIsCutOnlyOnceLetGo) {
    WriteFileBytes(path, Slot('a') + Slot('b'));
    OpenExisting(file, path.c_str(), kSlot);
    ASSERT_EQ(IoResult(), 0);
    if (!FileKeepOthersOut(file.handle)) GTEST_SKIP() << "no write leases in " << directory;
    const pid_t cutter = fork();
    ASSERT_GE(cutter, 0);
    if (cutter == 0) _exit(truncate(path.c_str(), kSlot) == 0 ? 0 : 1);
    usleep(200000);
    int status = 0;
    EXPECT_EQ(waitpid(cutter, &status, WNOHANG), 0);  // its truncate still waits
    EXPECT_EQ(FileLength(path), 2 * kSlot);
    FileLetOthersIn(file.handle);
    ASSERT_EQ(waitpid(cutter, &status, 0), cutter);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(FileLength(path), kSlot);

    const int other = open(path.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    EXPECT_FALSE(FileKeepOthersOut(file.handle));
    close(other);
    EXPECT_EQ(IoResult(), 0);
    Close(file);
}

TEST_F(RecordFilePosixTest, FailedWriteLeavesNoPartialSlot) {
    WriteFileBytes(path, Slot('a') + Slot('b'));
    ChildResult result = RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {2 * kSlot + 300, 2 * kSlot + 300};
        setrlimit(RLIMIT_FSIZE, &limit);
        RecordFile child = {};
        OpenExisting(child, path.c_str(), kSlot);
        uint8_t buffer[kSlot];
        std::memset(buffer, 'n', sizeof buffer);
        SeekSlot(child, 2);
        WriteSlot(child, buffer);
        return IoResult();
    });
    EXPECT_EQ(result.exitCode, kShortWrite);
    EXPECT_EQ(ReadFileBytes(path), Slot('a') + Slot('b'));
}

TEST(FailureCodes, PlatformErrorsMapToTheirCodes) {
    struct Case {
        int error;
        bool writing;
        uint16_t code;
    } cases[] = {
        {ENOENT, false, 2},  {EMFILE, false, 4},  {ENFILE, false, 4},  {EACCES, true, 5},
        {EISDIR, false, 5},  {EPERM, true, 5},    {ENOSPC, true, 101}, {EFBIG, true, 101},
        {EDQUOT, true, 101}, {EROFS, true, 150},  {ENXIO, false, 152}, {EIO, true, 160},
        {EIO, false, 161},   {EINVAL, true, 162},
    };
    for (const Case& c : cases) EXPECT_EQ(FailureCodeFor(c.error, c.writing), c.code) << std::strerror(c.error);
}

}  // namespace
