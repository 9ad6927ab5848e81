#include "recfile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scratch_dir.h"

namespace {

constexpr uint16_t kSlot = 776;

class RecordFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        directory = MakeScratchDir();
        path = directory + "/LEVEL1.DAT";
        IoResult();
    }
    std::string directory;
    std::string path;
    RecordFile file = {};
};

std::string Slot(char fill) { return std::string(kSlot, fill); }

TEST_F(RecordFileTest, SeekPastTheEndThenWriteGrowsTheFileThroughThatSlot) {
    WriteFileBytes(path, Slot('a') + Slot('b'));
    OpenExisting(file, path.c_str(), kSlot);
    ASSERT_EQ(IoResult(), 0);
    SeekSlot(file, 5);
    EXPECT_TRUE(AtEnd(file));
    uint8_t buffer[kSlot];
    ReadSlot(file, buffer);
    EXPECT_EQ(IoResult(), kShortRead);

    std::memset(buffer, 'f', sizeof buffer);
    SeekSlot(file, 5);
    WriteSlot(file, buffer);
    EXPECT_EQ(IoResult(), 0);
    Close(file);
    EXPECT_EQ(IoResult(), 0);
    // The gap before slot 5 holds zero bytes; the old slots are untouched.
    EXPECT_EQ(ReadFileBytes(path), Slot('a') + Slot('b') + std::string(3 * kSlot, '\0') + Slot('f'));
}

TEST_F(RecordFileTest, PartialLastSlotIsNotTheEndButCannotBeRead) {
    WriteFileBytes(path, std::string(1000, 'x'));
    OpenExisting(file, path.c_str(), kSlot);
    SeekSlot(file, 1);
    EXPECT_FALSE(AtEnd(file));
    uint8_t buffer[kSlot];
    ReadSlot(file, buffer);
    EXPECT_EQ(IoResult(), kShortRead);
    EXPECT_EQ(FileLength(path), 1000);
}

TEST_F(RecordFileTest, ReadAndRewriteInPlace) {
    WriteFileBytes(path, Slot('a') + Slot('b') + Slot('c'));
    OpenExisting(file, path.c_str(), kSlot);
    uint8_t buffer[kSlot];
    SeekSlot(file, 1);
    ReadSlot(file, buffer);
    ASSERT_EQ(IoResult(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), kSlot), Slot('b'));
    EXPECT_FALSE(AtEnd(file));  // position advanced to slot 2 of 3
    ReadSlot(file, buffer);
    EXPECT_TRUE(AtEnd(file));
    std::memset(buffer, 'z', sizeof buffer);
    SeekSlot(file, 1);
    WriteSlot(file, buffer);
    ASSERT_EQ(IoResult(), 0);
    EXPECT_EQ(ReadFileBytes(path), Slot('a') + Slot('z') + Slot('c'));
    // Reading again gives the bytes just written, not those read before.
    std::memset(buffer, 0, sizeof buffer);
    SeekSlot(file, 1);
    ReadSlot(file, buffer);
    ASSERT_EQ(IoResult(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), kSlot), Slot('z'));
    // A slot appended is at the end at once.
    SeekSlot(file, 3);
    WriteSlot(file, buffer);
    EXPECT_TRUE(AtEnd(file));
    SeekSlot(file, 3);
    EXPECT_FALSE(AtEnd(file));
}

TEST_F(RecordFileTest, OpenFailuresLeaveTheFileClosed) {
    OpenExisting(file, path.c_str(), kSlot);
    EXPECT_EQ(IoResult(), kNoSuchFile);
    EXPECT_FALSE(file.isOpen);
    EXPECT_EQ(FileLength(path), -1);  // not created

    OpenExisting(file, directory.c_str(), kSlot);
    EXPECT_EQ(IoResult(), kAccessDenied);
    EXPECT_FALSE(file.isOpen);
}

TEST_F(RecordFileTest, CreateOpensAnExistingFileWithoutCuttingIt) {
    WriteFileBytes(path, Slot('a'));
    Create(file, path.c_str(), kSlot);
    EXPECT_EQ(IoResult(), 0);
    EXPECT_TRUE(file.isOpen);
    SeekSlot(file, 0);
    EXPECT_FALSE(AtEnd(file));
    Close(file);
    EXPECT_EQ(ReadFileBytes(path), Slot('a'));
}

TEST_F(RecordFileTest, CreateDoesNotFollowALinkToAMissingFile) {
    const std::string target = directory + "/ELSEWHERE.DAT";
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    Create(file, path.c_str(), kSlot);
    EXPECT_EQ(IoResult(), kAccessDenied);
    EXPECT_FALSE(file.isOpen);
    EXPECT_EQ(FileLength(target), -1);  // not created
}

// Another program changing the file: every AtEnd and every ReadSlot outside
// read-ahead sees the file as it is now.
TEST_F(RecordFileTest, AtEndAndReadSlotSeeChangesMadeByOthers) {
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
TEST_F(RecordFileTest, ReadAheadHoldsBytesOnlyUntilItStops) {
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

TEST_F(RecordFileTest, ReadOnlyFileCannotBeOpenedOrCut) {
    WriteFileBytes(path, Slot('r'));
    chmod(path.c_str(), 0444);
    if (RunningAsRoot() && getpwnam("nobody") == nullptr) GTEST_SKIP() << "running as root with no user nobody to drop to";
    ChildResult result = RunInChild(
        [&] {
            RecordFile child = {};
            OpenExisting(child, path.c_str(), kSlot);
            int first = IoResult();
            Create(child, path.c_str(), kSlot);
            int second = IoResult();
            return first == kAccessDenied && second == kAccessDenied ? 0 : 1;
        },
        true);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(ReadFileBytes(path), Slot('r'));
}

// A write that runs into the file size limit part-way through a new slot
// leaves the file as it was: no partial slot behind.
TEST_F(RecordFileTest, FailedWriteLeavesNoPartialSlot) {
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

TEST_F(RecordFileTest, CheckIoReportsAndEndsWithTheCode) {
    ChildResult result = RunInChild([] {
        CheckIo("nothing pending");  // returns
        SetIoFailure(kBadNumber);
        CheckIo("ReadNumber in AskLevel");
        return 0;
    });
    EXPECT_EQ(result.exitCode, kBadNumber);
    EXPECT_EQ(result.output, "Runtime error 106 at ReadNumber in AskLevel.\r\n");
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

TEST(FailureCodes, IoResultClearsTheCode) {
    SetIoFailure(kShortRead);
    EXPECT_EQ(IoResult(), kShortRead);
    EXPECT_EQ(IoResult(), 0);
}

}  // namespace
