// datfile's import on any bytes as JSON: a refusal with a message, or a file
// whose export imports back to the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exported_json.h"
#include "fuzz_check.h"
#include "glyph_text.h"
#include "json_form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    // The first byte picks the kind the target's name would tell.
    const DataKind given = size == 0 ? kNoKind : DataKind(data[0] % 3);
    const std::string json(reinterpret_cast<const char*>(data), size);
    DataKind kind = given;
    std::string bytes, error;
    if (!ImportJsonText(json.substr(size == 0 ? 0 : 1), kind, bytes, error)) {
        FUZZ_CHECK(!error.empty(), "a refusal without a message");
        // As datfile prints it: a key from the JSON may hold a line end.
        const std::string shown = TerminalSafe(error);
        FUZZ_CHECK(shown.find('\n') == std::string::npos, "a message of more than one line: %s", shown.c_str());
        return 0;
    }
    FUZZ_CHECK(kind != kNoKind, "a file built without a kind");
    FUZZ_CHECK(given == kNoKind || kind == given, "built a file of another kind than the name tells");
    DataKind again = kNoKind;
    std::string back;
    const std::string exported = ExportedJson(kind, bytes);
    FUZZ_CHECK(ImportJsonText(exported, again, back, error), "the export was refused: %s", error.c_str());
    FUZZ_CHECK(again == kind, "the export came back as another kind");
    FUZZ_CHECK(back == bytes, "the export came back as other bytes (%zu, not %zu)", back.size(), bytes.size());
    return 0;
}
