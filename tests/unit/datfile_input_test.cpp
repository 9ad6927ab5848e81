// datfile's input read ahead in large pieces: reads of any size give the
// file's bytes in order, fewer only at its end, and again from the start.
#include "data_io.h"
#include "temp_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Bytes that tell every offset from its neighbours.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Reads the whole input in the given sizes, round and round; false when a
// read failed or one came short before the end.
bool ReadAll(InputFile& input, const std::vector<size_t>& sizes, std::string& read, std::string& error) {
    read.clear();
    std::vector<char> buffer;
    for (size_t step = 0;; ++step) {
        const size_t size = sizes[step % sizes.size()];
        buffer.resize(size);
        size_t moved = 0;
        if (!ReadInput(input, buffer.data(), size, moved, error)) return false;
        read.append(buffer.data(), moved);
        if (moved < size) {
            // The end: it stays the end.
            if (!ReadInput(input, buffer.data(), size, moved, error)) return false;
            return moved == 0;
        }
    }
}

TEST(DatfileInput, ReadsOfEverySizeGiveTheFileInOrderAndAgainFromItsStart) {
    ScopedTempDir dir;
    struct Case {
        size_t fileSize;
        std::vector<size_t> sizes;
    } cases[] = {
        {0, {776}},
        {776 * 1000 + 4, {776}},                      // slot by slot across many pieces, then a tail
        {128 * 1024, {776}},                          // ends on a piece's end
        {1 << 20, {1, 300000, 776, 1 << 15, 5, 65536}},  // small and large reads mixed
        {3 * (1 << 18) + 1, {(1 << 18) + 1, 912}},    // large reads straight into the buffer
        {200000, {32767, 32768, 7}},                  // both sides of a straight read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("file of " + std::to_string(c.fileSize) + " bytes, first read " + std::to_string(c.sizes[0]));
        const std::string bytes = Pattern(c.fileSize);
        WriteFileBytes(dir.File("in"), bytes);
        InputFile input;
        std::string error, read;
        ASSERT_TRUE(OpenInput(dir.File("in"), input, error)) << error;
        ASSERT_TRUE(KeepForRereading(input, error)) << error;
        ASSERT_TRUE(ReadAll(input, c.sizes, read, error)) << error;
        EXPECT_TRUE(read == bytes) << read.size() << " bytes read";
        ASSERT_TRUE(RereadInput(input, error)) << error;
        ASSERT_TRUE(ReadAll(input, {c.sizes.back()}, read, error)) << error;
        EXPECT_TRUE(read == bytes) << read.size() << " bytes read again";
        CloseInput(input);
    }
}

}  // namespace
