#include "recfile.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "record_file_fixture.h"
#include "scratch_dir.h"

namespace {

using RecordFileTest = RecordFileFixture;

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

TEST_F(RecordFileTest, ReadOnlyFileCannotBeOpenedOrCut) {
    WriteReadOnlyFile(path, Slot('r'));
    if (!ChildCanRunUnprivileged()) GTEST_SKIP() << "file permissions do not bind a child here (root)";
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

TEST(FailureCodes, IoResultClearsTheCode) {
    SetIoFailure(kShortRead);
    EXPECT_EQ(IoResult(), kShortRead);
    EXPECT_EQ(IoResult(), 0);
}

}  // namespace
