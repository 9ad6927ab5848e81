// The JSON import in the process: the same result whatever pieces the text
// comes in; memory running out and a sink that fails each end the reading at
// once, whatever comes behind.
#include "json_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace {

// A document of `records` level records and then a break in its syntax,
// handed out in pieces of at most 4096 bytes; `taken` counts the bytes given.
struct Document {
    std::string text;
    size_t taken = 0;
};

Document BrokenDocument(int records) {
    Document document;
    document.text = "{\"records\": [";
    for (int i = 0; i < records; ++i) document.text += "{\"name\": \"p\"}, ";
    document.text += "{}]}}}";
    return document;
}

TextSource SourceOf(Document& document) {
    return [&document](char* buffer, size_t capacity, size_t& count, std::string&) {
        count = std::min({capacity, size_t(4096), document.text.size() - document.taken});
        std::memcpy(buffer, document.text.data() + document.taken, count);
        document.taken += count;
        return true;
    };
}

// ImportJson on `json` read `piece` bytes at a time: the file's bytes, or
// "refused: " and the message.
std::string ImportInPieces(const std::string& json, size_t piece) {
    size_t taken = 0;
    std::string bytes, error;
    DataKind kind = kLevelFile;
    const bool built = ImportJson(
        [&](char* buffer, size_t capacity, size_t& count, std::string&) {
            count = std::min({capacity, piece, json.size() - taken});
            std::memcpy(buffer, json.data() + taken, count);
            taken += count;
            return true;
        },
        kind,
        [&](uint64_t offset, const uint8_t* data, size_t count, std::string&) {
            if (bytes.size() < offset + count) bytes.resize(size_t(offset + count), '\0');
            std::memcpy(bytes.data() + offset, data, count);
            return true;
        },
        error);
    return built ? bytes : "refused: " + error;
}

// Characters of two to four bytes, split over reads at every place, and
// faults of the text behind them (also after a refusal of the form).
TEST(JsonImport, ThePiecesTheTextComesInChangeNothing) {
    const std::string texts[] = {
        "{\"records\": [{\"name\": \"\xC3\xA9\xE2\x98\xBA \xE2\x8C\x82\"}]}",
        "\xEF\xBB\xBF{\"records\": [{\"killLine\": \"\xC3\xA9\"}]}",
        "{\"records\": [{\"name\": \"\xF0\x9F\x98\x80\"}]}",
        "{\"records\": [{\"name\": \"\xC3\xA9\xE2\x98\"}]}",
        "{\"records\": [{\"name\": 5}], \"x\": \"\xC3\xA9\xC3\"}",
        std::string("{\"records\": [{\"name\": \"\xC3\xA9\0\"}]}", 31),
        "{\"records\": [{\"reward\": 1}]} \xE2\x98\xBA",
    };
    for (const std::string& text : texts) {
        const std::string whole = ImportInPieces(text, 65536);
        for (size_t piece : {1, 2, 3, 5}) EXPECT_EQ(ImportInPieces(text, piece), whole) << text << " in " << piece;
    }
    EXPECT_EQ(ImportInPieces(texts[2], 1), "refused: records[0].name: character 1, U+1F600, is not in code page 437");
    EXPECT_EQ(ImportInPieces(texts[3], 1), "refused: byte 25: not UTF-8");
    EXPECT_EQ(ImportInPieces(texts[4], 1), "refused: byte 35: not UTF-8");
    EXPECT_EQ(ImportInPieces(texts[5], 1), "refused: byte 25: a NUL character, which no JSON text holds");
    EXPECT_EQ(ImportInPieces(texts[6], 1),
              "refused: not JSON: line 1, column 30: syntax error while parsing value - invalid literal; last read: "
              "'1}]} \xE2'; expected end of input");
}

TEST(JsonImport, MemoryRunningOutIsARefusalThatSaysSo) {
    Document document = BrokenDocument(10);
    const TextSource source = SourceOf(document);
    int reads = 0;
    const TextSource failing = [&](char* buffer, size_t capacity, size_t& count, std::string& error) -> bool {
        if (++reads > 1) throw std::bad_alloc();
        return source(buffer, std::min(capacity, size_t(20)), count, error);
    };
    DataKind kind = kLevelFile;
    std::string error;
    const bool built = ImportJson(
        failing, kind, [](uint64_t, const uint8_t*, size_t, std::string&) { return true; }, error);
    EXPECT_FALSE(built);
    EXPECT_EQ(error, "out of memory");
}

// A file that cannot be written ends the import with the sink's message: the
// rest of the text is not read for its syntax (a refusal of the form would be).
TEST(JsonImport, ASinkThatFailsIsNotReadOnFrom) {
    Document document = BrokenDocument(2000);  // a batch goes to the sink long before the end
    int calls = 0;
    DataKind kind = kLevelFile;
    std::string error;
    const bool built = ImportJson(
        SourceOf(document), kind,
        [&](uint64_t, const uint8_t*, size_t, std::string& problem) {
            ++calls;
            problem = "no space left on the device";
            return false;
        },
        error);
    EXPECT_FALSE(built);
    EXPECT_EQ(error, "no space left on the device");
    EXPECT_EQ(calls, 1);
    EXPECT_LT(document.taken, document.text.size());

    // The same text with a sink that takes everything is told as no JSON.
    Document again = BrokenDocument(2000);
    EXPECT_FALSE(ImportJson(
        SourceOf(again), kind, [](uint64_t, const uint8_t*, size_t, std::string&) { return true; }, error));
    EXPECT_EQ(error.rfind("not JSON: line 1, column ", 0), 0u) << error;
    EXPECT_EQ(again.taken, again.text.size());
}

}  // namespace
