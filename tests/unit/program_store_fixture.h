// What the level store tests of every platform start from: a scratch
// directory as the current one, level 5 not yet open, and the store's
// state as at the editor's start.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "program_store.h"
#include "scratch_dir.h"

constexpr int kProgramSlot = 776;

inline std::string SlotOf(char fill) { return std::string(kProgramSlot, fill); }

class ProgramStoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        directory = MakeScratchDir();
        ASSERT_EQ(chdir(directory.c_str()), 0);
        Close(levelFile);
        IoResult();
        level = 5;
        shownProgram = {};
        currentProgram = 0;
        programCount = 0;
        modified = false;
    }
    void TearDown() override { Close(levelFile); }
    std::string Contents() { return ReadFileBytes("LEVEL5.DAT"); }
    std::string directory;
};
