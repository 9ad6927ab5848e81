// Record files over the POSIX file operations: errno codes, the file size
// limit, and what Create does to an existing file there.
#include "recfile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "scratch_dir.h"

namespace {

constexpr uint16_t kSlot = 776;

class RecordFilePosixTest : public ::testing::Test {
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

TEST_F(RecordFilePosixTest, CreateCutsAnExistingFile) {
    WriteFileBytes(path, Slot('a'));
    Create(file, path.c_str(), kSlot);
    EXPECT_EQ(IoResult(), 0);
    EXPECT_TRUE(file.isOpen);
    EXPECT_TRUE(AtEnd(file));
    EXPECT_EQ(FileLength(path), 0);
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
