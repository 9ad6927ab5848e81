// datfile import of JSON files in UTF-16 with a byte order mark, as Windows
// PowerShell's ">" writes them: the same bytes as from UTF-8; broken UTF-16
// is refused as not JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_datfile.h"
#include "temp_files.h"

namespace {

// Bytes in one slot, so slot 1 begins at byte 776.
constexpr size_t kLevelSlot = 776;
const std::u16string kJson = u"{\"records\": [{\"name\": \"Caf\u00e9 \u263a\"}]}";

// Puts the byte order mark first, then two bytes for each 16-bit unit: U+263A becomes 3A 26 in
// little-endian order and 26 3A in big-endian.
std::string Utf16(const std::u16string& text, bool little) {
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t unit : text) {
        const char low = char(unit & 0xFF), high = char(unit >> 8);
        bytes += little ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

// Slot 0, then program 1 named "Café ☺" in code page 437 (é is 130, ☺ is 1).
std::string Expected() {
    std::string file(2 * kLevelSlot, '\0');
    // The first byte is the name's length, 6, and the name follows, so seven bytes replace seven
    // and the file stays 1552 bytes long. The literal is split after \x06 because the hex escape
    // would otherwise take in the letters of "Caf".
    file.replace(kLevelSlot, 7, std::string("\x06" "Caf\x82 \x01", 7));
    return file;
}

struct Encoded {
    const char* label;
    std::string json;
};

class MarkedJson : public testing::TestWithParam<Encoded> {};

TEST_P(MarkedJson, GivesTheSameBytesAsUtf8) {
    ScopedTempDir dir;
    WriteFileBytes(dir.File("in.json"), GetParam().json);
    const RunResult result = RunDatfile({"import", "in.json", "LEVEL1.DAT"}, dir.path);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), Expected());
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkedJson,
                         testing::Values(Encoded{"Utf16LittleEndian", Utf16(kJson, true)},
                                         Encoded{"Utf16BigEndian", Utf16(kJson, false)},
                                         Encoded{"Utf8WithMark", "\xEF\xBB\xBF{\"records\": [{\"name\": \"Caf\xC3\xA9 \xE2\x98\xBA\"}]}"}),
                         [](const testing::TestParamInfo<Encoded>& info) { return std::string(info.param.label); });

TEST(MarkedJson, BrokenUtf16IsNotJson) {
    for (const std::string& json : {Utf16(kJson, true) + "x", Utf16(u"[\xD800]", true)}) {
        ScopedTempDir dir;
        WriteFileBytes(dir.File("in.json"), json);
        const RunResult result = RunDatfile({"import", "in.json", "LEVEL1.DAT"}, dir.path);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("in.json: not JSON"), std::string::npos) << result.err;
        // A refused import leaves no LEVEL1.DAT behind.
        EXPECT_EQ(DirectoryNames(dir.path), std::vector<std::string>{"in.json"});
    }
}

}  // namespace
