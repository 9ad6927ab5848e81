// What the record file tests of every platform start from: a scratch
// directory, the path of a level file in it, a closed RecordFile and no
// failure pending.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "recfile.h"
#include "scratch_dir.h"

constexpr uint16_t kSlot = 776;

inline std::string Slot(char fill) { return std::string(kSlot, fill); }

class RecordFileFixture : public ::testing::Test {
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
