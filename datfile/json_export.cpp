// The JSON form written from a data file, slot by slot.
#include <cstring>
#include <string>
#include <vector>

#include "datfile_platform.h"
#include "glyph_text.h"
#include "json_form.h"
#include "little_endian.h"

namespace {

constexpr size_t kExportChunk = 1 << 18;  // JSON written out at a time

// The JSON of one record as it stands in the form, put behind `out`: two
// spaces a level, the record itself two levels deep. Strings hold glyphs,
// so the only characters to escape are the quote, the backslash and NUL.
void AppendString(std::string& out, const uint8_t* bytes, size_t count) {
    out += '"';
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (b != '"' && b != '\\' && b != 0) continue;
        AppendGlyphs(out, bytes + start, i - start, true);
        out += b == 0 ? "\\u0000" : b == '"' ? "\\\"" : "\\\\";
        start = i + 1;
    }
    AppendGlyphs(out, bytes + start, count - start, true);
    out += '"';
}

void AppendKey(std::string& out, const char* margin, const std::string& key) {
    out += margin;
    out += '"';
    out += key;
    out += "\": ";
}

// The end of the bytes from `start` up to the last that is not zero, before `end`.
const uint8_t* NonZeroEnd(const uint8_t* start, const uint8_t* end) {
    while (end > start && end[-1] == 0) --end;
    return end;
}

constexpr char kFieldMargin[] = "      ", kInnerMargin[] = "        ";

// Puts the separator before the next field of a record: none before the first.
void NextField(std::string& out, bool& first) {
    out += first ? "\n" : ",\n";
    first = false;
}

// The texts as glyphs: the named ones as strings, a riddle's lines as an
// array up to the last that holds text.
void AppendTexts(std::string& out, const KindLayout& layout, const uint8_t* slot, bool& first) {
    int lines = 0;
    for (const TextField& field : layout.texts)
        if (field.line >= 0 && ShownTextLength(slot, field) > 0) lines = field.line + 1;
    for (const TextField& field : layout.texts) {
        const uint8_t* text = slot + field.offset + 1;
        const size_t shown = size_t(ShownTextLength(slot, field));
        if (field.line < 0) {
            NextField(out, first);
            AppendKey(out, kFieldMargin, field.name);
            AppendString(out, text, shown);
            continue;
        }
        if (field.line == 0) {
            NextField(out, first);
            AppendKey(out, kFieldMargin, field.name);
            out += lines == 0 ? "[]" : "[";
        }
        if (field.line < lines) {
            out += field.line == 0 ? "\n" : ",\n";
            out += kInnerMargin;
            AppendString(out, text, shown);
            if (field.line + 1 == lines) out += "\n      ]";
        }
    }
}

// "behind" (the bytes behind each text up to the last that is not zero, in
// hex) or "length" (length bytes above their field's capacity), when any.
void AppendBeyondTexts(std::string& out, const KindLayout& layout, const uint8_t* slot, bool lengths, bool& first) {
    bool any = false;
    for (const TextField& field : layout.texts) {
        const uint8_t* text = slot + field.offset + 1;
        const uint8_t* rest = text + ShownTextLength(slot, field);
        const uint8_t* end = NonZeroEnd(rest, text + field.capacity);
        if (lengths ? slot[field.offset] <= field.capacity : end == rest) continue;
        if (!any) {
            NextField(out, first);
            out += lengths ? "      \"length\": {\n" : "      \"behind\": {\n";
        } else {
            out += ",\n";
        }
        any = true;
        AppendKey(out, kInnerMargin, FieldKey(field));
        if (lengths) {
            out += std::to_string(slot[field.offset]);
        } else {
            out += '"';
            AppendHex(out, rest, size_t(end - rest));
            out += '"';
        }
    }
    if (any) out += "\n      }";
}

void AppendRecord(std::string& out, const KindLayout& layout, const uint8_t* slot) {
    out += "    {";
    bool first = true;
    AppendTexts(out, layout, slot, first);
    for (const NumberField& field : layout.numbers) {
        LittleEndian32 number;
        std::memcpy(number.bytes, slot + field.offset, 4);
        NextField(out, first);
        AppendKey(out, kFieldMargin, field.name);
        out += std::to_string(GetInt32(number));
    }
    AppendBeyondTexts(out, layout, slot, false, first);
    AppendBeyondTexts(out, layout, slot, true, first);
    out += first ? "}" : "\n    }";
}

}  // namespace

bool ExportJson(DataKind kind, const ByteSource& source, std::FILE* out, std::string& error) {
    const KindLayout& layout = LayoutOf(kind);
    std::vector<uint8_t> slot0(layout.slotSize), slot(layout.slotSize);
    size_t moved = 0;
    if (!source(reinterpret_cast<char*>(slot0.data()), slot0.size(), moved, error)) return false;
    const bool wholeSlot0 = moved == layout.slotSize;
    size_t trailingBytes = wholeSlot0 ? 0 : moved;
    std::string text = "{\n  \"kind\": \"";
    text += layout.word;
    text += "\",\n  \"records\": [";
    text.reserve(kExportChunk + 65536);
    const auto flush = [&] {
        WriteText(out, text.data(), text.size());
        text.clear();
    };
    uint64_t records = 0;
    while (wholeSlot0 && !std::ferror(out)) {
        if (!source(reinterpret_cast<char*>(slot.data()), slot.size(), moved, error)) return false;
        if (moved < layout.slotSize) {
            trailingBytes = moved;
            break;
        }
        ++records;
        text += records == 1 ? "\n" : ",\n";
        AppendRecord(text, layout, slot.data());
        if (text.size() >= kExportChunk) flush();
    }
    if (std::ferror(out)) return true;
    text += records > 0 ? "\n  ]" : "]";
    // Slot 0 is named when it is not blank, or when it is the only slot (an
    // empty "records" alone stands for a file with no slot at all).
    if (wholeSlot0) {
        const uint8_t* end = NonZeroEnd(slot0.data(), slot0.data() + slot0.size());
        if (end != slot0.data() || records == 0) {
            text += ",\n  \"slot0\": \"";
            AppendHex(text, slot0.data(), size_t(end - slot0.data()));
            text += '"';
        }
    }
    if (trailingBytes > 0) {
        text += ",\n  \"trailing\": \"";
        AppendHex(text, wholeSlot0 ? slot.data() : slot0.data(), trailingBytes);
        text += '"';
    }
    text += "\n}\n";
    flush();
    return true;
}
