// Record files over the POSIX file operations: errno codes, the file size
// limit, links, and other programs changing a file that is open.
#include "recfile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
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

// A write that runs into the file size limit part-way through a new slot
// leaves the file as it was: no partial slot behind.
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
