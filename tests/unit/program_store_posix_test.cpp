// The level store when another program puts a new file under the level's
// name (as git checkout does): the new file's programs are the ones paged.
#include "program_store.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

#include "program_store_fixture.h"

namespace {

constexpr int kSlot = kProgramSlot;

class ProgramStoreFollowTest : public ProgramStoreFixture {
protected:
    // Writes `bytes` to a new file and renames it over LEVEL5.DAT.
    void PutNewFile(const std::string& bytes) {
        WriteFileBytes("LEVEL5.new", bytes);
        ASSERT_EQ(std::rename("LEVEL5.new", "LEVEL5.DAT"), 0);
    }
};

TEST_F(ProgramStoreFollowTest, ALongerFileUnderTheNameIsCountedAndItsProgramsShown) {
    WriteFileBytes("LEVEL5.DAT", SlotOf('0') + SlotOf('1'));
    OpenLevelFile();
    ReloadProgram();
    ASSERT_EQ(programCount, 1);
    PutNewFile(SlotOf('0') + SlotOf('a') + SlotOf('b') + SlotOf('c'));
    ReloadProgram();
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(programCount, 3);
    EXPECT_EQ(std::memcmp(&shownProgram, SlotOf('a').data(), kSlot), 0);
    NextProgram();
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(currentProgram, 2);
    EXPECT_EQ(std::memcmp(&shownProgram, SlotOf('b').data(), kSlot), 0) << "program 2 of the new file, not an empty one";
}

TEST_F(ProgramStoreFollowTest, AFileTakenAtAWriteBackIsCountedAndTheShownRecordKept) {
    WriteFileBytes("LEVEL5.DAT", SlotOf('0') + SlotOf('1'));
    OpenLevelFile();
    ReloadProgram();
    modified = true;
    SetInt32(shownProgram.reward, 7);
    const ProgramRecord edited = shownProgram;
    // The new file leaves program 1 as it was and has two more.
    PutNewFile(SlotOf('0') + SlotOf('1') + SlotOf('b') + SlotOf('c'));
    NextProgram();
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(programCount, 3);
    EXPECT_EQ(currentProgram, 2);
    EXPECT_EQ(std::memcmp(&shownProgram, SlotOf('b').data(), kSlot), 0);
    Close(levelFile);
    const std::string contents = ReadFileBytes("LEVEL5.DAT");
    ASSERT_EQ(contents.size(), size_t(4 * kSlot));
    EXPECT_EQ(std::memcmp(contents.data() + kSlot, &edited, kSlot), 0) << "the edit lands in the new file";
    EXPECT_EQ(contents.substr(2 * kSlot), SlotOf('b') + SlotOf('c'));
}

// A shorter file under the name: the program shown past its end becomes the
// empty new one after its last, and paging goes on from there; nothing of
// the old file is written into the new one and no hole of empty slots made.
TEST_F(ProgramStoreFollowTest, AShorterFileUnderTheNameIsPagedFromItsEnd) {
    WriteFileBytes("LEVEL5.DAT", SlotOf('0') + SlotOf('1') + SlotOf('2') + SlotOf('3'));
    OpenLevelFile();
    currentProgram = 3;
    ReloadProgram();
    PutNewFile(SlotOf('0') + SlotOf('a'));
    ReloadProgram();
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(programCount, 1);
    EXPECT_EQ(currentProgram, 2);
    EXPECT_EQ(shownProgram.name.length, 0);
    PreviousProgram();  // the empty new program 2 is appended, as any shown new program is
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(currentProgram, 1);
    EXPECT_EQ(std::memcmp(&shownProgram, SlotOf('a').data(), kSlot), 0);
    Close(levelFile);
    EXPECT_EQ(ReadFileBytes("LEVEL5.DAT"), SlotOf('0') + SlotOf('a') + std::string(kSlot, '\0'));
}

TEST_F(ProgramStoreFollowTest, AShorterFileTakenAtAPageMoveGetsNoHole) {
    WriteFileBytes("LEVEL5.DAT", SlotOf('0') + SlotOf('1') + SlotOf('2') + SlotOf('3'));
    OpenLevelFile();
    currentProgram = 3;
    ReloadProgram();
    PutNewFile(SlotOf('0') + SlotOf('a'));
    NextProgram();  // program 3 goes back unedited over a slot the new file lacks: left out
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(programCount, 1);
    EXPECT_EQ(currentProgram, 2);
    EXPECT_EQ(shownProgram.name.length, 0);
    modified = true;
    shownProgram.name.length = 4;
    std::memcpy(shownProgram.name.text, "Four", 4);
    NextProgram();
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(programCount, 2);
    EXPECT_EQ(currentProgram, 3);
    Close(levelFile);
    const std::string contents = ReadFileBytes("LEVEL5.DAT");
    ASSERT_EQ(contents.size(), size_t(3 * kSlot));
    EXPECT_EQ(contents.substr(0, 2 * kSlot), SlotOf('0') + SlotOf('a'));
    EXPECT_EQ(contents.substr(2 * kSlot, 5), std::string("\x04" "Four", 5));
    EXPECT_EQ(contents.find('3'), std::string::npos) << "nothing of the old file";
}

}  // namespace
