/*
 * Checks the level store through its calls and the bytes they leave in LEVEL5.DAT. A typical case
 * writes a file of slots, each filled with one character, opens it, reloads the shown program,
 * pages, and then compares the globals and the file with what is expected. OpenLevelFile comes
 * before ReloadProgram, because opening counts the programs and reloading fetches the current one.
 * Failures that end the process run in a child, whose exit code and output are then checked.
 */
#include "program_store.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "program_store_fixture.h"
#include "scratch_dir.h"

namespace {

// Three texts with their length bytes at 0, 256 and 512, then eight bytes of numbers from 768 on,
// make up the 776.
constexpr int kSlot = kProgramSlot;

using ProgramStoreTest = ProgramStoreFixture;

// Slot 0 holds no program, so three slots count as 2. An existing empty file counts as 1, but a
// missing one, which opening creates, as 0.
TEST_F(ProgramStoreTest, CountsProgramsFromTheFileLength) {
    struct Case {
        long length;  // -1: no file
        int count;
        char shownFill;  // what the last slot read while counting holds; 0 for none
    } cases[] = {
        {-1, 0, 0}, {0, 1, 0}, {kSlot, 1, 0}, {500, 1, 0}, {3 * kSlot, 2, '2'},
    };
    for (const Case& c : cases) {
        // Each length needs its own empty directory and reset globals; otherwise the case without
        // a file would find the previous one's.
        SetUp();
        if (c.length >= 0) {
            std::string bytes;
            // Adds whole slots while another fits, and the resize below pads the rest with 'p':
            // length 500 gets no whole slot and 500 times 'p'.
            for (int slot = 0; long(bytes.size()) + kSlot <= c.length; ++slot) bytes += SlotOf(char('0' + slot));
            bytes.resize(size_t(c.length), 'p');
            WriteFileBytes("LEVEL5.DAT", bytes);
        }
        OpenLevelFile();
        EXPECT_EQ(programCount, c.count) << "length " << c.length;
        EXPECT_EQ(currentProgram, 1);
        EXPECT_EQ(FileLength("LEVEL5.DAT"), c.length < 0 ? 0 : c.length);
        // The length byte is the slot's first byte, so a slot filled with '2' shows a name length
        // of 50.
        if (c.shownFill) EXPECT_EQ(shownProgram.name.length, uint8_t(c.shownFill));
        else EXPECT_EQ(shownProgram.name.length, 0);
        Close(levelFile);
    }
}

// Counting leaves the last slot read in shownProgram although currentProgram is already 1, so only
// the reload brings in slot 1.
TEST_F(ProgramStoreTest, FirstReloadShowsSlotOne) {
    WriteFileBytes("LEVEL5.DAT", SlotOf('0') + SlotOf('1') + SlotOf('2'));
    OpenLevelFile();
    ReloadProgram();
    EXPECT_EQ(std::memcmp(&shownProgram, SlotOf('1').data(), kSlot), 0);
}

TEST_F(ProgramStoreTest, PartialSlotEndsCountingWithAReadFailure) {
    // 1000 bytes are slot 0 and 224 bytes of slot 1, too few for the read.
    WriteFileBytes("LEVEL5.DAT", std::string(1000, 'x'));
    ChildResult result = RunInChild([] {
        OpenLevelFile();
        return 0;
    });
    EXPECT_EQ(result.exitCode, 100);
    EXPECT_EQ(result.output, "Runtime error 100 at ReadSlot in CountPrograms.\r\n");
    EXPECT_EQ(FileLength("LEVEL5.DAT"), 1000);
}

TEST_F(ProgramStoreTest, AnExistingFileThatCannotBeOpenedIsNeverCut) {
    WriteReadOnlyFile("LEVEL5.DAT", SlotOf('a') + SlotOf('b'));
    if (!ChildCanRunUnprivileged()) GTEST_SKIP() << "file permissions do not bind a child here (root)";
    ChildResult result = RunInChild(
        [] {
            OpenLevelFile();
            return 0;
        },
        true);
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_EQ(result.output, "Runtime error 005 at OpenExisting in OpenLevelFile.\r\n");
    EXPECT_EQ(Contents(), SlotOf('a') + SlotOf('b'));
}

TEST_F(ProgramStoreTest, PagingPastTheEndAppendsEmptyProgramsKeepingOldBytesBehindTexts) {
    WriteFileBytes("LEVEL5.DAT", SlotOf('0') + SlotOf('1') + SlotOf('2'));
    OpenLevelFile();
    ReloadProgram();
    NextProgram();  // writes 1, shows 2
    EXPECT_EQ(currentProgram, 2);
    EXPECT_EQ(shownProgram.name.length, '2');
    NextProgram();  // writes 2, shows the empty program 3 without touching the file
    EXPECT_EQ(currentProgram, 3);
    EXPECT_EQ(programCount, 2);
    EXPECT_EQ(FileLength("LEVEL5.DAT"), 3 * kSlot);
    EXPECT_EQ(shownProgram.name.length, 0);
    EXPECT_EQ(GetInt32(shownProgram.totalSize), 0);
    NextProgram();  // appends the empty program 3
    EXPECT_EQ(programCount, 3);
    EXPECT_EQ(currentProgram, 4);
    std::string slot3 = Contents().substr(3 * kSlot);
    ASSERT_EQ(slot3.size(), size_t(kSlot));
    // An emptied program clears only the length bytes and the numbers. The text bytes behind them
    // stay from program 2, the record shown before.
    std::string expected = SlotOf('2');
    expected[0] = expected[256] = expected[512] = '\0';
    std::memset(expected.data() + 768, 0, 8);
    EXPECT_EQ(slot3, expected);
    PreviousProgram();  // also appends the empty program 4
    EXPECT_EQ(programCount, 4);
    EXPECT_EQ(currentProgram, 3);
    // Slot 0 and programs 1 to 4 make five slots.
    EXPECT_EQ(FileLength("LEVEL5.DAT"), 5 * kSlot);
}

// The new file is empty, so writing program 1 into slot 1 also leaves a zeroed slot 0 before it:
// two slots in all.
TEST_F(ProgramStoreTest, PreviousOnProgramOneWritesItAndStays) {
    OpenLevelFile();  // created
    EXPECT_EQ(programCount, 0);
    PreviousProgram();
    EXPECT_EQ(currentProgram, 1);
    EXPECT_EQ(programCount, 1);
    EXPECT_EQ(Contents(), std::string(2 * kSlot, '\0'));
}

TEST_F(ProgramStoreTest, ModifiedProgramIsNotReloadedAndNumbersAreLittleEndian) {
    WriteFileBytes("LEVEL5.DAT", SlotOf('0') + SlotOf('1'));
    OpenLevelFile();
    ReloadProgram();
    modified = true;
    SetInt32(shownProgram.totalSize, -5);
    ReloadProgram();
    EXPECT_EQ(GetInt32(shownProgram.totalSize), -5);
    SaveProgram();
    EXPECT_FALSE(modified);
    // -5 is FFFFFFFB in two's complement, stored lowest byte first at offset 768 of slot 1.
    EXPECT_EQ(Contents().substr(kSlot + 768, 4), std::string("\xFB\xFF\xFF\xFF", 4));
}

// Program 1 rewritten by another program while it is shown (here through
// the editor's own handle, which every platform allows): paging on leaves it
// as the other program made it; an edit of it is not written and ends the
// editor with 110.
TEST_F(ProgramStoreTest, AProgramChangedByAnotherSinceItWasShownIsNotWrittenOver) {
    const auto showThenChange = [] {
        WriteFileBytes("LEVEL5.DAT", SlotOf('0') + SlotOf('1') + SlotOf('2'));
        OpenLevelFile();
        ReloadProgram();
        // Writing by the handle goes past the store, which still remembers the record as it was
        // shown.
        int64_t moved = 0;
        return FileWriteAt(levelFile.handle, SlotOf('x').data(), kSlot, kSlot, moved) == 0;
    };
    ASSERT_TRUE(showThenChange());
    NextProgram();
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(currentProgram, 2);
    Close(levelFile);
    EXPECT_EQ(Contents(), SlotOf('0') + SlotOf('x') + SlotOf('2'));

    ChildResult result = RunInChild([&] {
        // Exit code 1 tells a failed preparation apart from the expected 110.
        if (!showThenChange()) return 1;
        modified = true;
        SetInt32(shownProgram.reward, 7);
        NextProgram();
        return 0;
    });
    EXPECT_EQ(result.exitCode, kRecordChanged);
    EXPECT_EQ(result.output, "Runtime error 110 at WriteSlot in SaveProgram.\r\n");
    EXPECT_EQ(Contents(), SlotOf('0') + SlotOf('x') + SlotOf('2'));
}

// After a failure report, the fields typed into the shown program and not
// stored, each byte as the screen shows it (an escape byte as its glyph,
// never as a command to the terminal); fields not typed are not listed.
TEST_F(ProgramStoreTest, AFailureReportIsFollowedByTheFieldsTypedAndNotStored) {
    // Slot 1 is all zero, so only the name and the reward set below differ from what was loaded.
    WriteFileBytes("LEVEL5.DAT", SlotOf('0') + SlotOf('\0'));
    ChildResult result = RunInChild([] {
        writeUnsavedRecord = WriteUnsavedProgram;
        OpenLevelFile();
        ReloadProgram();
        modified = true;
        // Six bytes without the terminator: an escape sequence that would clear a terminal, an x,
        // and 0x82, which is shown as é.
        const char name[] = "\x1b[2Jx\x82";
        shownProgram.name.length = 6;
        std::memcpy(shownProgram.name.text, name, 6);
        SetInt32(shownProgram.reward, -12);
        SetIoFailure(kBadNumber);
        CheckIo("ReadNumber in EnterTotalSize");
        return 0;
    });
    EXPECT_EQ(result.exitCode, kBadNumber);
    EXPECT_EQ(result.output,
              "Runtime error 106 at ReadNumber in EnterTotalSize.\r\n"
              "Program 1 of LEVEL5.DAT, not saved; as typed:\r\n"
              "A] Program Name: \u2190[2Jx\u00e9\r\n"
              "E] Reward: -12\r\n");
}

TEST_F(ProgramStoreTest, PagingForwardFromTheLastNumberStaysThere) {
    // Programs 1 to 32766, and the new program 32767 shown.
    WriteFileBytes("LEVEL5.DAT", std::string(size_t(kLastProgramNumber) * kSlot, '\0'));
    // Slot 0 takes one of the kLastProgramNumber slots, so the count is one less.
    OpenLevelFile();
    ASSERT_EQ(programCount, kLastProgramNumber - 1);
    // Sets up by hand what paging through all programs would reach: an empty record that comes
    // from no slot, which shownStart -1 stands for.
    currentProgram = kLastProgramNumber;
    shownProgram = {};
    levelFile.shownStart = -1;
    // The new program is still appended, so the count and the file grow by one while the number
    // stays.
    NextProgram();
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(currentProgram, kLastProgramNumber);
    EXPECT_EQ(programCount, kLastProgramNumber);
    EXPECT_EQ(FileLength("LEVEL5.DAT"), long(kLastProgramNumber + 1) * kSlot);
}

}  // namespace
