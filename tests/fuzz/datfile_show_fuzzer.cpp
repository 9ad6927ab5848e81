// datfile's show and export on any bytes as a data file: show writes no
// control character but its line ends, and the export imports back to the
// very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data_kind.h"
#include "exported_json.h"
#include "fuzz_check.h"
#include "json_form.h"
#include "show.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    const DataKind kind = data[0] % 2 == 0 ? kLevelFile : kRiddleFile;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const KindLayout& layout = LayoutOf(kind);

    std::string shown = ShowHeading(kind, bytes.size());
    for (size_t slot = 1; (slot + 1) * layout.slotSize <= bytes.size(); ++slot)
        shown += ShowRecord(kind, slot, reinterpret_cast<const uint8_t*>(bytes.data()) + slot * layout.slotSize);
    for (size_t i = 0; i < shown.size(); ++i) {
        const auto c = uint8_t(shown[i]);
        FUZZ_CHECK(c == '\n' || (c >= 0x20 && c != 0x7F), "show wrote control byte %02x at %zu", c, i);
        // C1 controls are U+0080 to U+009F: C2 80 to C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < shown.size())
            FUZZ_CHECK(uint8_t(shown[i + 1]) > 0x9F, "show wrote a C1 control at %zu", i);
    }

    const std::string json = ExportedJson(kind, bytes);
    std::string error;

    DataKind again = kNoKind;
    std::string back;
    FUZZ_CHECK(ImportJsonText(json, again, back, error), "the export was refused: %s", error.c_str());
    FUZZ_CHECK(again == kind, "the export came back as another kind");
    FUZZ_CHECK(back == bytes, "the export came back as other bytes (%zu, not %zu)", back.size(), bytes.size());
    return 0;
}
