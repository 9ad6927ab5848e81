// Export then import gives back the very bytes, whatever the file holds:
// files of both kinds made of random bytes in a table of shapes, through the
// real binary. The JSON form keeps plain fields plain and names the rest only
// where it holds anything.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "run_datfile.h"
#include "temp_files.h"

namespace {

constexpr size_t kLevelSlot = 776;
constexpr size_t kRiddleSlot = 912;

// Where the length bytes of a slot's texts lie, and each one's capacity.
struct LengthByte {
    size_t offset;
    int capacity;
};
std::vector<LengthByte> LengthBytes(size_t slotSize) {
    if (slotSize == kLevelSlot) return {{0, 255}, {256, 255}, {512, 255}};
    std::vector<LengthByte> bytes;
    for (size_t k = 0; k < 10; ++k) bytes.push_back({81 * k, 80});
    bytes.push_back({810, 50});
    bytes.push_back({861, 50});
    return bytes;
}

enum Fill {
    kRandomBytes,     // every byte random
    kAboveCapacity,   // random, every length byte above its capacity where one can be
    kShortTexts,      // random numbers and short random texts with a few random bytes behind
    kZeroBytes,       // all zero
};

struct Shape {
    const char* label;
    const char* fileName;
    std::vector<std::string> kindOption;
    size_t slotSize;
    size_t wholeSlots;
    size_t trailingBytes;
    Fill fill;
};

std::string MakeFile(const Shape& shape, unsigned seed) {
    std::mt19937 random(seed);
    auto byte = [&] { return char(random() & 0xFF); };
    std::string file(shape.wholeSlots * shape.slotSize + shape.trailingBytes, '\0');
    if (shape.fill != kZeroBytes && shape.fill != kShortTexts)
        for (char& c : file) c = byte();
    for (size_t slot = 0; slot < shape.wholeSlots; ++slot) {
        const size_t start = slot * shape.slotSize;
        for (const LengthByte& length : LengthBytes(shape.slotSize)) {
            if (shape.fill == kAboveCapacity && length.capacity < 255)
                file[start + length.offset] = char(length.capacity + 1 + random() % (255 - length.capacity));
            if (shape.fill == kShortTexts) {
                const size_t count = random() % 12;
                file[start + length.offset] = char(count);
                for (size_t i = 1; i <= count + 3; ++i) file[start + length.offset + i] = byte();
            }
        }
        if (shape.fill == kShortTexts)
            for (size_t i = shape.slotSize - 8; i < shape.slotSize; ++i) file[start + i] = byte();
    }
    return file;
}

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.label; }

class RoundTrip : public testing::TestWithParam<Shape> {};

TEST_P(RoundTrip, ImportOfTheExportGivesBackTheSameBytes) {
    const Shape& shape = GetParam();
    ScopedTempDir from, to;
    const std::string original = MakeFile(shape, unsigned(shape.wholeSlots * 7919 + shape.trailingBytes));
    WriteFileBytes(from.File(shape.fileName), original);

    std::vector<std::string> exportArgs = shape.kindOption;
    exportArgs.insert(exportArgs.begin(), "export");
    exportArgs.push_back(shape.fileName);
    const RunResult exported = RunDatfile(exportArgs, from.path);
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.err, "");
    EXPECT_TRUE(nlohmann::json::accept(exported.out));
    WriteFileBytes(to.File("form.json"), exported.out);

    std::vector<std::string> importArgs = shape.kindOption;
    importArgs.insert(importArgs.begin(), "import");
    importArgs.push_back("form.json");
    importArgs.push_back(shape.fileName);
    const RunResult imported = RunDatfile(importArgs, to.path);
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
    const std::string copy = ReadFileBytes(to.File(shape.fileName));
    ASSERT_EQ(copy.size(), original.size());
    EXPECT_TRUE(copy == original) << "the bytes differ";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RoundTrip,
    testing::Values(
        Shape{"LevelEmpty", "LEVEL1.DAT", {}, kLevelSlot, 0, 0, kRandomBytes},
        Shape{"LevelSlot0Only", "LEVEL2.DAT", {}, kLevelSlot, 1, 0, kRandomBytes},
        Shape{"LevelBlankSlot0Only", "LEVEL2.DAT", {}, kLevelSlot, 1, 0, kZeroBytes},
        Shape{"LevelNoWholeSlot", "LEVEL3.DAT", {}, kLevelSlot, 0, 500, kRandomBytes},
        Shape{"LevelPartialLastSlot", "level12.dat", {}, kLevelSlot, 6, 123, kRandomBytes},
        Shape{"LevelFullLengths", "LEVEL4.DAT", {}, kLevelSlot, 4, 0, kAboveCapacity},
        Shape{"Level32767Programs", "LEVEL7.DAT", {}, kLevelSlot, 32768, 0, kShortTexts},
        Shape{"LevelByKindOption", "programs.bin", {"--kind", "level"}, kLevelSlot, 3, 0, kRandomBytes},
        Shape{"RiddlesEmpty", "RIDDLES.DAT", {}, kRiddleSlot, 0, 0, kRandomBytes},
        Shape{"RiddlesSlot0Only", "RIDDLES.DAT", {}, kRiddleSlot, 1, 0, kRandomBytes},
        Shape{"RiddlesPartialLastSlot", "Riddles.Dat", {}, kRiddleSlot, 4, 911, kRandomBytes},
        Shape{"RiddlesAboveCapacity", "RIDDLES.DAT", {}, kRiddleSlot, 5, 0, kAboveCapacity},
        Shape{"RiddlesBlank", "RIDDLES.DAT", {}, kRiddleSlot, 3, 0, kZeroBytes},
        Shape{"RiddlesShortTexts", "RIDDLES.DAT", {}, kRiddleSlot, 40, 17, kShortTexts},
        Shape{"RiddlesByKindOption", "riddles.bin", {"--kind=riddles"}, kRiddleSlot, 3, 0, kRandomBytes}),
    [](const testing::TestParamInfo<Shape>& info) { return std::string(info.param.label); });

// Plain fields come out plain, and the data only a round trip needs comes
// out only where it holds anything: bytes behind a text up to the last that
// is not zero, a length byte above the capacity, slot 0, a partial slot.
TEST(ExportForm, NamesRoundTripDataOnlyWhereItHoldsAnything) {
    ScopedTempDir dir;
    std::string level(3 * kLevelSlot, '\0');
    level[3] = char(0xAB);                                    // slot 0
    level.replace(kLevelSlot, 8, "\x05PIANOAR");              // program 1: "PIANO", then "AR" behind it
    level.replace(kLevelSlot + 768, 8, std::string("\xFB\xFF\xFF\xFF\x32\x00\x00\x00", 8));  // -5, 50
    level.replace(2 * kLevelSlot, 4, "\x03\xE9t\x01");       // program 2: code page 437 bytes
    WriteFileBytes(dir.File("LEVEL1.DAT"), level);

    std::string riddles(2 * kRiddleSlot, '\0');
    riddles.replace(kRiddleSlot + 0, 4, "\x03One");            // line 1
    riddles.replace(kRiddleSlot + 162, 6, "\x05Three");        // line 3; line 2 is empty
    riddles[kRiddleSlot + 810] = char(200);                    // clue: length above 50
    riddles.replace(kRiddleSlot + 811, 3, "Cl\0", 3);
    riddles[kRiddleSlot + 860] = 'e';
    riddles += "\x01\x02";
    WriteFileBytes(dir.File("RIDDLES.DAT"), riddles);

    const RunResult levelForm = RunDatfile({"export", "LEVEL1.DAT"}, dir.path);
    ASSERT_EQ(levelForm.status, 0) << levelForm.err;
    EXPECT_EQ(nlohmann::json::parse(levelForm.out), nlohmann::json::parse(R"({
        "kind": "level",
        "records": [
            {"name": "PIANO", "deathLine": "", "killLine": "", "totalSize": -5, "reward": 50,
             "behind": {"name": "4152"}},
            {"name": "Θt☺", "deathLine": "", "killLine": "", "totalSize": 0, "reward": 0}
        ],
        "slot0": "000000ab"
    })"));

    const RunResult riddleForm = RunDatfile({"export", "RIDDLES.DAT"}, dir.path);
    ASSERT_EQ(riddleForm.status, 0) << riddleForm.err;
    const std::string clue = std::string("Cl") + std::string(47, '\0') + "e";
    nlohmann::json expected = nlohmann::json::parse(R"({
        "kind": "riddles",
        "records": [{"lines": ["One", "", "Three"], "clue": "", "answer": "", "length": {"clue": 200}}],
        "trailing": "0102"
    })");
    expected["records"][0]["clue"] = clue;
    EXPECT_EQ(nlohmann::json::parse(riddleForm.out), expected);
    // In the output itself the keys stand in this order, the plain ones first.
    const std::string& out = riddleForm.out;
    EXPECT_LT(out.find("\"lines\""), out.find("\"clue\""));
    EXPECT_LT(out.find("\"answer\""), out.find("\"length\""));
    EXPECT_LT(out.find("\"records\""), out.find("\"trailing\""));
}

}  // namespace
