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

// A record written back from the screen goes only over the bytes it was
// shown from. Another program's change (made here through the file's own
// handle, which works on every platform) is left as it is, and an edit over
// it fails with 110. A slot that was not read counts as one that was not there.
TEST_F(RecordFileTest, ShownSlotIsWrittenOnlyOverTheBytesItWasShownFrom) {
    enum Change { kNone, kRewrite, kCut, kAppend };
    const struct Case {
        const char* what;
        int slot;  // written; slot 1 was read before, slot 3 is new
        Change change;
        bool edited;
        uint16_t code;
        std::string after;
    } cases[] = {
        {"unchanged, edited", 1, kNone, true, 0, Slot('a') + Slot('Z') + Slot('c')},
        {"unchanged, not edited", 1, kNone, false, 0, Slot('a') + Slot('Z') + Slot('c')},
        {"rewritten by another, not edited", 1, kRewrite, false, 0, Slot('a') + Slot('x') + Slot('c')},
        {"rewritten by another, edited", 1, kRewrite, true, kRecordChanged, Slot('a') + Slot('x') + Slot('c')},
        {"cut by another in the slot, not edited", 1, kCut, false, 0, Slot('a') + Slot('b').substr(0, 100)},
        {"cut by another in the slot, edited", 1, kCut, true, kRecordChanged, Slot('a') + Slot('b').substr(0, 100)},
        {"new slot", 3, kNone, true, 0, Slot('a') + Slot('b') + Slot('c') + Slot('Z')},
        {"new slot appended by another, not edited", 3, kAppend, false, 0,
         Slot('a') + Slot('b') + Slot('c') + Slot('y')},
        {"new slot appended by another, edited", 3, kAppend, true, kRecordChanged,
         Slot('a') + Slot('b') + Slot('c') + Slot('y')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(path, Slot('a') + Slot('b') + Slot('c'));
        OpenExisting(file, path.c_str(), kSlot);
        ASSERT_EQ(IoResult(), 0);
        uint8_t buffer[kSlot];
        SeekSlot(file, 1);
        ReadSlot(file, buffer);
        ASSERT_EQ(IoResult(), 0);
        int64_t moved = 0;
        uint16_t changed = 0;
        if (c.change == kRewrite) changed = FileWriteAt(file.handle, Slot('x').data(), kSlot, kSlot, moved);
        if (c.change == kCut) changed = FileTruncate(file.handle, kSlot + 100);
        if (c.change == kAppend) changed = FileWriteAt(file.handle, Slot('y').data(), kSlot, 3 * kSlot, moved);
        ASSERT_EQ(changed, 0);
        std::memset(buffer, 'Z', sizeof buffer);
        SeekSlot(file, c.slot);
        WriteShownSlot(file, buffer, c.edited);
        EXPECT_EQ(IoResult(), c.code);
        Close(file);
        EXPECT_EQ(ReadFileBytes(path), c.after);
    }
}

// A pass of reading ahead keeps the slot it read last as the one shown, as
// reading slot by slot does: that slot is written back, edited, over its own
// bytes; one read earlier in the pass counts as not read.
TEST_F(RecordFileTest, AfterAPassOfReadingAheadTheSlotReadLastIsTheOneShown) {
    for (int written : {2, 1}) {
        SCOPED_TRACE(written);
        WriteFileBytes(path, Slot('a') + Slot('b') + Slot('c'));
        OpenExisting(file, path.c_str(), kSlot);
        uint8_t buffer[kSlot];
        StartReadAhead(file);
        for (int slot = 0; slot < 3; ++slot) {
            SeekSlot(file, slot);
            ReadSlot(file, buffer);
        }
        StopReadAhead(file);
        ASSERT_EQ(IoResult(), 0);
        std::memset(buffer, 'Z', sizeof buffer);
        SeekSlot(file, written);
        WriteShownSlot(file, buffer, true);
        EXPECT_EQ(IoResult(), written == 2 ? 0 : kRecordChanged);
        Close(file);
        EXPECT_EQ(ReadFileBytes(path), written == 2 ? Slot('a') + Slot('b') + Slot('Z') : Slot('a') + Slot('b') + Slot('c'));
    }
}

// Another program's record that a write left as it was counts as read: an
// edit of it made after that is written.
TEST_F(RecordFileTest, ARecordLeftAsAnotherProgramMadeItCountsAsRead) {
    WriteFileBytes(path, Slot('a') + Slot('b'));
    OpenExisting(file, path.c_str(), kSlot);
    uint8_t buffer[kSlot];
    SeekSlot(file, 1);
    ReadSlot(file, buffer);
    int64_t moved = 0;
    ASSERT_EQ(FileWriteAt(file.handle, Slot('x').data(), kSlot, kSlot, moved), 0);
    SeekSlot(file, 1);
    WriteShownSlot(file, buffer, false);
    ASSERT_EQ(IoResult(), 0);
    EXPECT_EQ(ReadFileBytes(path), Slot('a') + Slot('x'));
    EXPECT_TRUE(AtEnd(file));  // moved on as after a write
    std::memset(buffer, 'Z', sizeof buffer);
    SeekSlot(file, 1);
    WriteShownSlot(file, buffer, true);
    EXPECT_EQ(IoResult(), 0);
    Close(file);
    EXPECT_EQ(ReadFileBytes(path), Slot('a') + Slot('Z'));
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
