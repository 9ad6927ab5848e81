// Import against input made to break it: every one is a refusal with one line
// naming the place (or the byte) and status 1, the target as it was and no
// file left behind; deep nesting is refused as it is read. The encodings
// PowerShell and editors write are taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_datfile.h"
#include "temp_files.h"

namespace {

// Runs the datfile import command on malformed or oddly encoded JSON and checks its exit status,
// its exact output and the directory afterwards. A table of inputs and expected messages feeds one
// parameterized test, which starts datfile once for each row in a fresh temporary directory.
// Separate tests cover a target that does not exist yet, an import under a memory limit, and one
// document written in four encodings that must give identical bytes. The helper functions build
// byte strings, and no state passes from one test to another.
struct Hostile {
    const char* label;
    std::string input;
    std::string message;  // after "datfile: in.json: ", before "; LEVEL1.DAT left as it is"
};

// Puts the byte order mark first, then each character followed by a zero byte, so it holds for
// ASCII only. The zero is added as a char because a string literal would end at it.
std::string Utf16Le(const std::string& ascii) {
    std::string wide = "\xFF\xFE";
    for (char c : ascii) wide += std::string(1, c) + '\0';
    return wide;
}

// Reserves the full size first, so the long inputs are built without reallocating.
std::string Repeated(const std::string& text, size_t times) {
    std::string all;
    all.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i) all += text;
    return all;
}

// Inputs holding a NUL are built with an explicit length, since a plain literal would be cut
// there: the 24 bytes of NulAfterTheDocument are 15 of document, the NUL and 8 more. Byte
// positions in the messages count from 0, columns from 1.
std::vector<Hostile> HostileInputs() {
    const std::string int32 = "32 bits (-2147483648 to 2147483647)";
    // An overlong token is quoted by its beginning and its full length, which keeps the message to
    // one line. The unended string counts 1000001 because its opening quote is included.
    const std::string million(1000000, '7'), cut = "7777777777777777777777777777... (1000000 characters)";
    const std::string noRecords = "records: not given (a file without records is \"records\": [])";
    // The positions follow from the input. The text before a bad name is 23 bytes long, so its
    // first bad byte is byte 23. In UTF-16 the 12 characters before the lone surrogate take 24
    // bytes after the 2-byte mark, which gives byte 26.
    return {
        {"NoRecordsAtAll", "{}", noRecords},
        {"KindButNoRecords", R"({"kind": "level", "slot0": "01"})", noRecords},
        {"MoreRecordsThanTheEditorsReach", "{\"records\": [" + Repeated("{}, ", 32767) + "{}]}",
         "records: 32768 records or more, at most 32767 (the most the editors reach)"},
        {"MillionDigitNumber", "{\"records\": [{\"reward\": " + million + "}]}",
         "records[0].reward: " + cut + " is outside " + int32},
        {"MillionCharacterKey", "{\"records\": [{\"" + million + "\": 1}]}",
         "records[0]." + cut + ": unknown field; known here: name, deathLine, killLine, totalSize, reward, behind, "
         "length"},
        {"MillionCharacterKind", "{\"kind\": \"" + million + "\"}",
         "kind: \"" + cut + "\" is neither \"level\" nor \"riddles\""},
        {"MillionCharacterUnendedString", "{\"records\": [{\"name\": \"" + million,
         "not JSON: line 1, column 1000024: syntax error while parsing value - invalid string: missing closing "
         "quote; last read: '\"777777777777777777777777777... (1000001 characters)'"},
        {"SecondByteOrderMark", "\xEF\xBB\xBF\xEF\xBB\xBF{\"records\": []}", "byte 3: a second byte order mark"},
        {"SecondUtf16ByteOrderMark", "\xFF\xFE" + Utf16Le(R"({"records": []})"), "byte 2: a second byte order mark"},
        {"NumberBeyondDouble", R"({"records": [{"totalSize": 1e400}]})",
         "records[0].totalSize: 1e400 is not a whole number written as one, within " + int32},
        {"NumberWithExponent", R"({"records": [{"reward": 1e2}]})",
         "records[0].reward: 1e2 is not a whole number written as one, within " + int32},
        {"NumberBeyond32Bits", R"({"records": [{"reward": 2147483648}]})",
         "records[0].reward: 2147483648 is outside " + int32},
        {"NumberBeyond64Bits", R"({"records": [{"reward": -99999999999999999999}]})",
         "records[0].reward: -99999999999999999999 is outside " + int32},
        {"NulAfterTheDocument", std::string("{\"records\": []}\0{\"x\": 1}", 24),
         "byte 15: a NUL character, which no JSON text holds"},
        {"TextAfterTheDocument", R"({"records": []} [])",
         "not JSON: line 1, column 17: syntax error while parsing value - unexpected '['; expected end of input"},
        {"KeyTwiceAtTheTop", R"({"records": [], "records": [{}]})", "records: given twice"},
        {"KeyTwiceInARecord", R"({"records": [{"name": "a", "name": "b"}]})", "records[0].name: given twice"},
        {"KeyTwiceBehind", R"({"records": [{"behind": {"name": "01", "name": "02"}}]})",
         "records[0].behind.name: given twice"},
        {"DeepAtTheTop", std::string(1000000, '['), "the top level: an object is needed, not an array"},
        {"DeepUnderRecords", "{\"records\": " + std::string(1000000, '['),
         "records[0]: an object is needed, not an array"},
        {"DeepInAField", "{\"records\": [{\"name\": " + std::string(1000000, '{'),
         "records[0].name: a string is needed, not an object"},
        {"Utf8Overlong", "{\"records\": [{\"name\": \"\xC0\x80\"}]}", "byte 23: not UTF-8"},
        {"Utf8Surrogate", "{\"records\": [{\"name\": \"\xED\xA0\x80\"}]}", "byte 23: not UTF-8"},
        {"Utf8CutShort", "{\"records\": [{\"name\": \"\xE2\x98", "byte 23: not UTF-8"},
        {"Utf16LoneSurrogate", Utf16Le("{\"records\": ") + std::string("\x00\xD8", 2),
         "byte 26: not UTF-16 (a lone surrogate)"},
        {"Utf16HalfACharacter", Utf16Le(R"({"records": []})") + "}",
         "byte 32: the UTF-16 text ends in half a character"},
        {"Utf32", std::string("\xFF\xFE\x00\x00{\x00\x00\x00}\x00\x00\x00", 12),
         "byte 2: a NUL character, which no JSON text holds"},
    };
}

// GoogleTest finds this through the argument's namespace and prints the label in place of the
// struct's raw bytes.
void PrintTo(const Hostile& c, std::ostream* out) { *out << c.label; }

class HostileJson : public testing::TestWithParam<Hostile> {};

// The target holds text that is no level file, so an import that wrote anything to it would show
// in the comparison. The directory listing also catches a temporary file left beside it.
TEST_P(HostileJson, IsRefusedWithItsMessage) {
    const Hostile& c = GetParam();
    ScopedTempDir dir;
    const std::string before = "the file as it was";
    WriteFileBytes(dir.File("LEVEL1.DAT"), before);
    WriteFileBytes(dir.File("in.json"), c.input);
    const RunResult result = RunDatfile({"import", "in.json", "LEVEL1.DAT"}, dir.path);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "datfile: in.json: " + c.message + "; LEVEL1.DAT left as it is\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), before);
    EXPECT_EQ(DirectoryNames(dir.path), (std::vector<std::string>{"LEVEL1.DAT", "in.json"}));
}

// The label becomes part of the test name, so labels must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HostileJson, testing::ValuesIn(HostileInputs()),
                         [](const testing::TestParamInfo<Hostile>& info) { return std::string(info.param.label); });

// A refusal for a file that did not exist leaves no file at all.
TEST(HostileJsonForANewFile, LeavesNothingBehind) {
    ScopedTempDir dir;
    // The first record is good and the second is not, so the refusal comes after a record has
    // already been accepted.
    WriteFileBytes(dir.File("in.json"), R"({"records": [{"name": "ok"}, {"reward": 1.5}]})");
    const RunResult result = RunDatfile({"import", "in.json", "LEVEL4.DAT"}, dir.path);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("records[1].reward: 1.5 is not a whole number"), std::string::npos) << result.err;
    EXPECT_EQ(DirectoryNames(dir.path), (std::vector<std::string>{"in.json"}));
}

// Memory running out while the JSON is read is a refusal that says so (with
// the address space held to 24 MiB, a 32 MiB string cannot be read whole).
// (gcc tells AddressSanitizer by __SANITIZE_ADDRESS__, clang by __has_feature.)
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in an #if of its own because a compiler without __has_feature could not
// parse the call, even behind a defined() check in the same condition.
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

TEST(HostileJsonOutOfMemory, IsARefusalThatSaysSo) {
    if (kUnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
    if (!LaunchedDatfileCommand().empty()) GTEST_SKIP() << "the limit would hold the launcher, not datfile";
    ScopedTempDir dir;
    WriteFileBytes(dir.File("in.json"), "{\"records\": [{\"name\": \"" + std::string(32 << 20, 'a') + "\"}]}");
    // ulimit -v counts in KiB, so 24576 is 24 MiB. exec replaces the shell with datfile, which
    // inherits the limit, and "$0" is the argument after the script, here the path of datfile,
    // quoted so that spaces in it survive.
    const RunResult result =
        RunProgram("/bin/sh", {"-c", "ulimit -v 24576 && exec \"$0\" import in.json LEVEL1.DAT", DATFILE_PATH}, dir.path);
    // rfind with position 0 matches only at the start of the text, so this is a prefix test.
    if (result.err.rfind("qemu:", 0) == 0) GTEST_SKIP() << "the limit holds the emulator datfile runs in: " << result.err;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "datfile: in.json: out of memory; LEVEL1.DAT left as it is\n");
    EXPECT_EQ(DirectoryNames(dir.path), (std::vector<std::string>{"in.json"}));
}

struct Encoded {
    const char* label;
    std::string bytes;
};

// Takes UTF-16 code units as they are and writes each as two bytes in the chosen order, after the
// matching mark. U+263A becomes 3A 26 in little endian and 26 3A in big endian.
std::string Utf16(const std::u16string& text, bool littleEndian) {
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t unit : text) {
        const char low = char(unit & 0xFF), high = char(unit >> 8);
        bytes += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

// One document, as each encoding writes it, gives the same file.
TEST(Encodings, Utf8AndUtf16WithAByteOrderMarkGiveTheSameFile) {
    const std::u16string text = u"{\"records\": [{\"name\": \"\u00e9\u263a\", \"reward\": 7}]}\r\n";
    const std::string utf8 = "{\"records\": [{\"name\": \"\xC3\xA9\xE2\x98\xBA\", \"reward\": 7}]}\r\n";
    // The single record lands in the second 776-byte slot, and the first slot stays zero.
    std::string expected(2 * 776, '\0');
    // A length byte of 2 comes first, then one byte for each character: 0x82 for the accented e
    // and 0x01 for the smiling face, however many bytes the input used for them.
    expected.replace(776, 3, "\x02\x82\x01");
    // The reward fills the last four bytes of the slot, low byte first, so 7 changes only the byte
    // at offset 772.
    expected.replace(776 + 772, 1, "\x07");
    const std::vector<Encoded> encodings = {
        {"UTF-8", utf8},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + utf8},
        {"UTF-16 LE", Utf16(text, true)},
        {"UTF-16 BE", Utf16(text, false)},
    };
    for (const Encoded& encoding : encodings) {
        // A new directory for each encoding keeps an earlier LEVEL1.DAT from standing in for one
        // that was not written.
        ScopedTempDir dir;
        WriteFileBytes(dir.File("in.json"), encoding.bytes);
        const RunResult result = RunDatfile({"import", "in.json", "LEVEL1.DAT"}, dir.path);
        EXPECT_EQ(result.status, 0) << encoding.label << ": " << result.err;
        EXPECT_EQ(ReadFileBytes(dir.File("LEVEL1.DAT")), expected) << encoding.label;
    }
}

}  // namespace
