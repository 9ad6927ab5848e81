// datfile import: JSON written by hand gives exactly the bytes it describes;
// bad input, a file an editor holds and files that cannot be written are
// refused with one line naming the place, and the file stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "run_datfile.h"
#include "term_session.h"

namespace {

// Runs datfile in a temporary directory for each test and compares its exit status, its output,
// the bytes of the target and the names left in the directory. Two tables carry most of the cases:
// one pairs JSON with the whole file it must give, the other pairs JSON with the exact error line,
// and a parameterised test walks each table. Expected files start as zeroed slots from Blank, over
// which nested Put calls lay the bytes that differ. The remaining tests cover standard input,
// unreadable or unwritable names, files lying beside the target and a new target's mode. The last
// suite needs a strict order: the editor's screen is seen before the refused import, and the
// editor has exited before the import that succeeds.
constexpr size_t kLevelSlot = 776;
// The offsets used below follow from the slot layouts. A level slot is three texts of 256 bytes
// (at 0, 256 and 512) and two 4-byte numbers at 768 and 772, 776 in all. A riddle slot is ten
// lines of 81 bytes, then the clue at 810 and the answer at 861, each 51 bytes, 912 in all. A text
// is a length byte followed by its characters, so a line holds at most 80.
constexpr size_t kRiddleSlot = 912;

// `file` with `bytes` put at `offset`.
std::string Put(std::string file, size_t offset, const std::string& bytes) {
    // Overwrites in place, so the size stays the same while the bytes fit. At an offset equal to
    // the size, replace has nothing to overwrite and appends instead, which is how trailing bytes
    // are added after the last slot; an offset beyond the size throws std::out_of_range.
    file.replace(offset, bytes.size(), bytes);
    return file;
}

// The count includes slot 0, which comes before the records: a file of one record is Blank(2,
// slot), and records[0] starts at one slot size, not at 0.
std::string Blank(size_t slots, size_t slotSize) { return std::string(slots * slotSize, '\0'); }

// One row of the success table. The options go between "import" and the two file names, and bytes
// is the complete expected file, not just the part the JSON mentions.
struct HandWritten {
    const char* label;
    std::string json;
    std::string fileName;
    std::vector<std::string> options;
    std::string bytes;
};

// A name of plain runs of 0 to 17 characters, each followed by an escape or a
// glyph, so that these fall at every place of the pieces a string is read in:
// its JSON, and the length byte and bytes it gives.
std::pair<std::string, std::string> RunsAndEscapes() {
    const std::pair<const char*, std::string> specials[] = {
        {"\\\"", "\""}, {"\\\\", "\\"}, {"é", "\x82"}, {"\\u0001", "\x01"}, {"☺", "\x01"}, {"\\n", "\n"}};
    std::string json, bytes;
    int special = 0;
    // The lengths lie on and around 8 and 16, where a reader working in blocks of such sizes would
    // change blocks. There are eight runs and six specials, so the index wraps and the first two
    // specials are used again after the runs of 16 and 17.
    for (const size_t run : {0, 1, 7, 8, 9, 15, 16, 17}) {
        const std::string plain = std::string("0123456789ABCDEFGHIJ").substr(0, run);
        json += plain + specials[special % 6].first;
        bytes += plain + specials[special % 6].second;
        ++special;
    }
    // The length byte counts the bytes produced, not the JSON characters: the runs add up to 73
    // and the specials to 8, giving 81. The total must stay at or below 255, or the length would
    // no longer fit its byte.
    return {"{\"records\": [{\"name\": \"" + json + "\"}]}", char(bytes.size()) + bytes};
}

// Strings holding a zero byte are built with an explicit length, since a plain literal would end
// at the first zero. Literals such as "\x01" "A" are split because a hex escape swallows every hex
// digit after it, so "\x01A" would be the one byte 0x1A.
std::vector<HandWritten> HandWrittenCases() {
    const size_t s1 = kLevelSlot, r1 = kRiddleSlot;
    const auto [runsJson, runsBytes] = RunsAndEscapes();
    return {
        {"PlainRunsOfAnyLengthBetweenEscapesAndGlyphs", runsJson, "LEVEL1.DAT", {}, Put(Blank(2, s1), s1, runsBytes)},
        {"LevelNameAndNumber", R"({"records": [{"name": "Sentinel", "totalSize": -5}]})", "LEVEL2.DAT", {},
         Put(Put(Blank(2, s1), s1, "\x08Sentinel"), s1 + 768, "\xFB\xFF\xFF\xFF")},
        {"LevelEveryField",
         R"({"kind": "level", "records": [{}, {"name": "A", "deathLine": "Bb", "killLine": "Ccc",
             "totalSize": 2147483647, "reward": -2147483648}]})",
         "level10.dat", {},
         Put(Put(Put(Put(Blank(3, s1), 2 * s1, "\x01" "A"), 2 * s1 + 256, "\x02" "Bb"), 2 * s1 + 512, "\x03" "Ccc"),
             2 * s1 + 768, std::string("\xFF\xFF\xFF\x7F\x00\x00\x00\x80", 8))},
        {"CodePage437Glyphs", R"({"records": [{"name": "é☺⌂\u0000\u0007 x", "reward": 1000}]})", "LEVEL1.DAT", {},
         Put(Put(Blank(2, s1), s1, std::string("\x07\x82\x01\x7F\x00\x07 x", 8)), s1 + 772,
             std::string("\xE8\x03\x00\x00", 4))},
        {"RiddleLinesClueAnswer",
         R"({"kind": "riddles", "records": [{"lines": ["One", "", "Three"], "clue": "Hint", "answer": "AN EGG"}]})",
         "RIDDLES.DAT", {},
         Put(Put(Put(Put(Blank(2, r1), r1, "\x03One"), r1 + 162, "\x05Three"), r1 + 810, "\x04Hint"), r1 + 861,
             "\x06" "AN EGG")},
        {"RoundTripDataByHand",
         R"({"records": [{"answer": "PIANO", "behind": {"answer": "4152", "lines[9]": "00ff"},
             "length": {"lines[2]": 81}}], "slot0": "01", "trailing": "0a0B"})",
         "RIDDLES.DAT", {},
         Put(Put(Put(Put(Put(Blank(2, r1), 0, "\x01"), r1 + 861, "\x05PIANOAR"), r1 + 729 + 2, "\xFF"), r1 + 162,
                 "\x51"),
             2 * r1, "\x0A\x0B")},
        {"NoRecordsIsAnEmptyFile", R"({"kind": "level", "records": []})", "LEVEL5.DAT", {}, ""},
        {"BlankSlot0Alone", R"({"records": [], "slot0": ""})", "LEVEL5.DAT", {}, Blank(1, s1)},
        {"KindFromTheJson", R"({"kind": "riddles", "records": [{"clue": "c"}]})", "mine.bin", {},
         Put(Blank(2, r1), r1 + 810, "\x01" "c")},
        {"KindFromTheOption", R"({"records": [{"name": "n"}]})", "mine.bin", {"--kind", "level"},
         Put(Blank(2, s1), s1, "\x01n")},
    };
}

// GoogleTest finds this overload by the argument's type and prints the label in failure messages,
// instead of a raw dump of the struct.
void PrintTo(const HandWritten& c, std::ostream* out) { *out << c.label; }

class HandWrittenJson : public testing::TestWithParam<HandWritten> {};

TEST_P(HandWrittenJson, GivesExactlyTheBytesItDescribes) {
    const HandWritten& c = GetParam();
    ScopedTempDir dir;
    WriteFileBytes(dir.File(c.fileName), "older content");  // replaced whole
    WriteFileBytes(dir.File("in.json"), c.json);
    std::vector<std::string> args = {"import"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("in.json");
    args.push_back(c.fileName);
    const RunResult result = RunDatfile(args, dir.path);
    ASSERT_EQ(result.status, 0) << result.err;
    // Success is silent: joining both streams lets one comparison check that neither carries
    // anything.
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(ReadFileBytes(dir.File(c.fileName)), c.bytes);
    // The full list of names shows that no working file is left beside the target. SortedNames is
    // needed because the target's name may sort before in.json (LEVEL1.DAT) or after it
    // (mine.bin).
    EXPECT_EQ(DirectoryNames(dir.path), SortedNames({c.fileName, "in.json"}));
}

// The label becomes part of the test's name, so each label must be unique within its table and
// made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, HandWrittenJson, testing::ValuesIn(HandWrittenCases()),
                         [](const testing::TestParamInfo<HandWritten>& info) { return std::string(info.param.label); });

TEST(Import, ReadsStandardInputForADash) {
    ScopedTempDir dir;
    // The third argument is what datfile reads as standard input. The kind comes from the name
    // RIDDLES.DAT, as neither the JSON nor an option gives it.
    const RunResult result = RunDatfile({"import", "-", "RIDDLES.DAT"}, dir.path, R"({"records": [{"answer": "X"}]})");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFileBytes(dir.File("RIDDLES.DAT")), Put(Blank(2, kRiddleSlot), kRiddleSlot + 861, "\x01X"));
}

// ---------------------------------------------------------------- refusals

struct Refusal {
    const char* label;
    std::string json;
    std::string fileName;
    std::string message;  // the one line on standard error
};

std::string Repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// Most rows go just one step past a limit, so a limit moved by one shows up: 81 characters for 80,
// 11 lines for 10, 2147483648 for the largest 32-bit number. Positions are counted in two ways:
// records and lines from 0, characters within a text from 1, so the € in "ab€" is character 3 of
// records[0].
std::vector<Refusal> Refusals() {
    const std::string longName = "{\"name\": \"" + std::string(300, 'x') + "\"}";
    // The ending shared by the rows that aim at LEVEL1.DAT. A row with another target needs that
    // name in its ending, as the message is compared whole.
    const std::string kept = "; LEVEL1.DAT left as it is\n";
    const std::string riddlesKept = "; RIDDLES.DAT left as it is\n";
    // Some limits depend on other values. A level text has 255 bytes after its length byte, so
    // behind the 3 characters of "abc" there is room for 252, and 253 are refused. Trailing bytes
    // stop at 911 because 912 would make one more whole riddle slot. A given length must be above
    // the capacity, so 50 is refused for the clue, whose own text could have that length.
    return {
        {"NotJsonAtAll", "hello", "LEVEL1.DAT",
         "datfile: in.json: not JSON: line 1, column 1: syntax error while parsing value - invalid literal; last "
         "read: 'h'" + kept},
        {"TextTooLong", "{\"records\": [{}, {}, {}, " + longName + "]}", "LEVEL1.DAT",
         "datfile: in.json: records[3].name: 300 characters, at most 255" + kept},
        {"LineTooLong", "{\"records\": [{\"lines\": [\"\", \"" + std::string(81, 'y') + "\"]}]}", "RIDDLES.DAT",
         "datfile: in.json: records[0].lines[1]: 81 characters, at most 80" + riddlesKept},
        {"ElevenLines", "{\"records\": [{\"lines\": [" + Repeated("\"a\", ", 10) + "\"a\"]}]}", "RIDDLES.DAT",
         "datfile: in.json: records[0].lines: 11 lines or more, at most 10" + riddlesKept},
        {"CharacterNotInCodePage437", R"({"records": [{"killLine": "ab€"}]})", "LEVEL1.DAT",
         "datfile: in.json: records[0].killLine: character 3, U+20AC, is not in code page 437" + kept},
        {"NumberAbove32Bits", R"({"records": [{"reward": 2147483648}]})", "LEVEL1.DAT",
         "datfile: in.json: records[0].reward: 2147483648 is outside 32 bits (-2147483648 to 2147483647)" + kept},
        {"NumberBelow32Bits", R"({"records": [{}, {"totalSize": -2147483649}]})", "LEVEL1.DAT",
         "datfile: in.json: records[1].totalSize: -2147483649 is outside 32 bits (-2147483648 to 2147483647)" + kept},
        {"NumberWithAFraction", R"({"records": [{"totalSize": 1.5}]})", "LEVEL1.DAT",
         "datfile: in.json: records[0].totalSize: 1.5 is not a whole number written as one, within 32 bits "
         "(-2147483648 to 2147483647)" + kept},
        {"NumberAsAString", R"({"records": [{"reward": "50"}]})", "LEVEL1.DAT",
         "datfile: in.json: records[0].reward: a number is needed, not a string" + kept},
        {"UnknownField", R"({"records": [{"nmae": "x"}]})", "LEVEL1.DAT",
         "datfile: in.json: records[0].nmae: unknown field; known here: name, deathLine, killLine, totalSize, "
         "reward, behind, length" + kept},
        {"OtherKind", R"({"kind": "riddles", "records": []})", "LEVEL1.DAT",
         "datfile: in.json: kind: \"riddles\", but the file to make is a level file" + kept},
        {"NoKindAnywhere", R"({"records": []})", "data.bin",
         "datfile: in.json: kind: not given, and neither --kind nor the file's name tells it; data.bin left as it "
         "is\n"},
        {"TooManyBytesBehind", "{\"records\": [{\"name\": \"abc\", \"behind\": {\"name\": \"" + Repeated("ff", 253) +
                                   "\"}}]}",
         "LEVEL1.DAT", "datfile: in.json: records[0].behind.name: 253 bytes, at most 252 behind a text of 3 characters" +
                           kept},
        {"LengthNotAboveCapacity", R"({"records": [{"length": {"clue": 50}}]})", "RIDDLES.DAT",
         "datfile: in.json: records[0].length.clue: 50 is not from 51 to 255 (a length up to the capacity comes from "
         "the text)" + riddlesKept},
        {"NotHex", R"({"slot0": "12x4"})", "LEVEL1.DAT",
         "datfile: in.json: slot0: not a hex string (two digits a byte)" + kept},
        {"NotHexBeyondAscii", R"({"records": [{"behind": {"name": "00112233445566778899é0"}}]})", "LEVEL1.DAT",
         "datfile: in.json: records[0].behind.name: not a hex string (two digits a byte)" + kept},
        {"TrailingAWholeSlot", "{\"trailing\": \"" + Repeated("00", 912) + "\"}", "RIDDLES.DAT",
         "datfile: in.json: trailing: 912 bytes, at most 911" + riddlesKept},
        {"RecordNotAnObject", R"({"records": [{}, ["name"]]})", "LEVEL1.DAT",
         "datfile: in.json: records[1]: an object is needed, not an array" + kept},
    };
}

void PrintTo(const Refusal& c, std::ostream* out) { *out << c.label; }

class RefusedJson : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedJson, NamesThePlaceAndLeavesTheFile) {
    const Refusal& c = GetParam();
    ScopedTempDir dir;
    // These 20 bytes are no whole number of slots, so the comparison at the end can only succeed
    // if the old content was kept, not if it was parsed and written again.
    const std::string before = "the file as it was\x01\x02";
    WriteFileBytes(dir.File(c.fileName), before);
    WriteFileBytes(dir.File("in.json"), c.json);
    const RunResult result = RunDatfile({"import", "in.json", c.fileName}, dir.path);
    EXPECT_EQ(result.status, 1);
    // The whole of standard error is compared, so a second line or a missing newline fails as
    // well.
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ReadFileBytes(dir.File(c.fileName)), before);
    EXPECT_EQ(DirectoryNames(dir.path), SortedNames({c.fileName, "in.json"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedJson, testing::ValuesIn(Refusals()),
                         [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.label); });

TEST(Import, RefusesWhatCannotBeReadOrWritten) {
    ScopedTempDir dir;
    WriteFileBytes(dir.File("LEVEL1.DAT"), "kept");
    WriteFileBytes(dir.File("in.json"), R"({"records": [{"name": "x"}]})");

    RunResult result = RunDatfile({"import", "missing.json", "LEVEL1.DAT"}, dir.path);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "datfile: missing.json: no such file; LEVEL1.DAT left as it is\n");

    result = RunDatfile({"import", "in.json", "nowhere/LEVEL1.DAT"}, dir.path);
    EXPECT_EQ(result.status, 1);
    // When the target itself is at fault, its name opens the message and is not repeated before
    // "left as it is"; in the case above, the fault lies with the JSON file, so the target is
    // named at the end.
    EXPECT_EQ(result.err, "datfile: " + AsShown("nowhere/LEVEL1.DAT") + ": no such file; left as it is\n");

    EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), "kept");
    // The missing directory "nowhere" is not created on the way.
    EXPECT_EQ(DirectoryNames(dir.path), (std::vector<std::string>{"LEVEL1.DAT", "in.json"}));
}

// What lies beside the target under the names of an older way of working (a
// leftover, a link to another file) is someone else's: untouched, and nothing
// is written through it.
TEST(Import, WritesItsOwnNewFileBesideTheTarget) {
    ScopedTempDir dir;
    WriteFileBytes(dir.File("in.json"), R"({"records": [{"name": "x"}]})");
    WriteFileBytes(dir.File("other"), "someone else's file");
    // Windows removes a symbolic link itself, but wine removes the file a
    // Unix one names: there the name is a second hard link to the file.
    if (TermSession::Launcher().empty())
        ASSERT_EQ(symlink("other", dir.File("LEVEL1.DAT.datfile-new").c_str()), 0);
    else
        ASSERT_EQ(link(dir.File("other").c_str(), dir.File("LEVEL1.DAT.datfile-new").c_str()), 0);
    // The leftover is longer than the 1824 bytes of the riddles file made below, so reusing it
    // would show either as changed bytes or as a changed size.
    WriteFileBytes(dir.File("RIDDLES.DAT.datfile-new"), std::string(5000, 'z'));

    RunResult result = RunDatfile({"import", "in.json", "LEVEL1.DAT"}, dir.path);
    EXPECT_EQ(result.status, 0) << result.err;
    result = RunDatfile({"import", "--kind", "riddles", "-", "RIDDLES.DAT"}, dir.path, R"({"records": [{"clue": "c"}]})");
    EXPECT_EQ(result.status, 0) << result.err;

    // Had import opened LEVEL1.DAT.datfile-new for writing, the bytes would have gone through the
    // link into this file.
    EXPECT_EQ(ReadFileBytes(dir.File("other")), "someone else's file");
    EXPECT_EQ(ReadFileBytes(dir.File("RIDDLES.DAT.datfile-new")), std::string(5000, 'z'));
    EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), Put(Blank(2, kLevelSlot), kLevelSlot, "\x01x"));
    EXPECT_EQ(ReadFileBytes(dir.File("RIDDLES.DAT")), Put(Blank(2, kRiddleSlot), kRiddleSlot + 810, "\x01" "c"));
    EXPECT_EQ(DirectoryNames(dir.path),
              (std::vector<std::string>{"LEVEL1.DAT", "LEVEL1.DAT.datfile-new", "RIDDLES.DAT",
                                        "RIDDLES.DAT.datfile-new", "in.json", "other"}));
}

// A target that did not exist is made as any new file there: the mode the
// umask leaves of 0666, one name, and nothing beside it.
TEST(Import, MakesANewTargetAsANewFile) {
    if (!TermSession::Launcher().empty()) GTEST_SKIP() << "POSIX modes";
    ScopedTempDir dir;
    WriteFileBytes(dir.File("in.json"), R"({"records": [{"name": "x"}]})");
    // The umask belongs to the process and is inherited by the programs it starts, so datfile runs
    // under 027, and 0666 without those bits is 0640.
    const mode_t before = umask(027);
    const RunResult result = RunDatfile({"import", "in.json", "LEVEL3.DAT"}, dir.path);
    // Restored before any check, because a failing ASSERT returns from the test at once and would
    // leave the changed mask to the tests that follow.
    umask(before);
    EXPECT_EQ(result.status, 0) << result.err;
    struct stat status;
    ASSERT_EQ(stat(dir.File("LEVEL3.DAT").c_str(), &status), 0);
    // The mask 07777 drops the file type bits, which st_mode also holds, and keeps the permission
    // and set-ID bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // A count of 1 shows that the file has no second hard link, not even outside this directory,
    // where the list of names would not reveal it.
    EXPECT_EQ(status.st_nlink, 1u);
    EXPECT_EQ(ReadFileBytes(dir.File("LEVEL3.DAT")), Put(Blank(2, kLevelSlot), kLevelSlot, "\x01x"));
    EXPECT_EQ(DirectoryNames(dir.path), (std::vector<std::string>{"LEVEL3.DAT", "in.json"}));
}

// A running editor holds its data file locked: import refuses to replace it
// while the editor runs, and replaces it once the editor has ended.
struct HeldBy {
    const char* editor;
    const char* fileName;
    const char* keys;        // to reach the editor's first screen
    const char* shownText;   // on that screen
    const char* quitKeys;
};

void PrintTo(const HeldBy& c, std::ostream* out) { *out << c.fileName; }

class HeldFile : public testing::TestWithParam<HeldBy> {};

TEST_P(HeldFile, IsRefusedWhileAnEditorHasItOpen) {
    const HeldBy& c = GetParam();
    ScopedTempDir dir;
    // The demo command supplies the LEVEL1.DAT and RIDDLES.DAT that the editors open.
    ASSERT_EQ(RunDatfile({"demo", dir.path}, "").status, 0);
    const std::string before = ReadFileBytes(dir.File(c.fileName));
    // An empty record list suits both kinds of file and gives a file of no bytes, so the result of
    // the later import cannot be mistaken for the demo data.
    WriteFileBytes(dir.File("in.json"), "{\"records\": []}");

    TermSession editor;
    SessionOptions options;
    options.program = c.editor;
    options.workDir = dir.path;
    ASSERT_TRUE(editor.Start(options));
    ASSERT_TRUE(editor.Send(c.keys));
    // Without this wait, import could run before the editor has its file open and would then
    // replace it.
    ASSERT_TRUE(editor.WaitForText(c.shownText)) << editor.ScreenText();

    const RunResult refused = RunDatfile({"import", "in.json", c.fileName}, dir.path);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, std::string("datfile: ") + c.fileName +
                               ": open in an editor or another datfile; left as it is\n");
    EXPECT_EQ(ReadFileBytes(dir.File(c.fileName)), before);
    EXPECT_EQ(DirectoryNames(dir.path), (std::vector<std::string>{"LEVEL1.DAT", "RIDDLES.DAT", "in.json"}));
    if (!TermSession::Launcher().empty()) {
        // Windows keeps the held file from being opened for writing: -o onto
        // it is refused in the same words.
        const RunResult shown = RunDatfile({"show", "-o", c.fileName, c.fileName[0] == 'L' ? "RIDDLES.DAT" : "LEVEL1.DAT"}, dir.path);
        EXPECT_EQ(shown.status, 1);
        EXPECT_EQ(shown.err, std::string("datfile: ") + c.fileName +
                                 ": cannot be written: open in an editor or another datfile\n");
        EXPECT_EQ(ReadFileBytes(dir.File(c.fileName)), before);
    }

    // The editor must be gone, not just told to quit, before the next import: its lock lasts until
    // it closes the file or ends.
    ASSERT_TRUE(editor.Send(c.quitKeys));
    ASSERT_EQ(editor.WaitExit(), 0);
    const RunResult replaced = RunDatfile({"import", "in.json", c.fileName}, dir.path);
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    // The same command that was refused above now succeeds, so the refusal came from the editor's
    // hold and not from the JSON or the target.
    EXPECT_EQ(ReadFileBytes(dir.File(c.fileName)), "");
}

INSTANTIATE_TEST_SUITE_P(Editors, HeldFile,
                         testing::Values(HeldBy{LEVELEDIT_PATH, "LEVEL1.DAT", "1\r", "Sentinel", "q"},
                                         HeldBy{RIDDLEEDIT_PATH, "RIDDLES.DAT", "", "KEYBOARD", "xn"}),
                         [](const testing::TestParamInfo<HeldBy>& info) {
                             // The file name cannot serve as the test's name because of its dot,
                             // so its first letter chooses a plain word: L gives Leveledit,
                             // anything else Riddleedit.
                             return std::string(info.param.fileName[0] == 'L' ? "Leveledit" : "Riddleedit");
                         });

}  // namespace
