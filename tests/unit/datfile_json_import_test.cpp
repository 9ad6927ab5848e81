// The JSON import in the process: memory running out and a sink that fails
// each end the reading at once, whatever comes behind.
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
