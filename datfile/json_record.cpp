#include "json_record.h"

#include <cstdio>
#include <cstring>

#include "cp437.h"
#include "little_endian.h"
#include "number_parser.h"

namespace {

// HexDigitValue of every byte, looked up rather than worked out: the JSON form
// is mostly hex digits. Byte 255 is none, and so is any character above it.
struct HexTable {
    int8_t values[256];
};

constexpr HexTable MakeHexTable() {
    HexTable table{};
    for (int c = 0; c < 256; ++c) table.values[c] = int8_t(HexDigitValue(char(c)));
    return table;
}

constexpr HexTable kHexTable = MakeHexTable();

int HexDigitOf(char32_t c) { return kHexTable.values[c < 255 ? c : 255]; }

}  // namespace

void StartRecord(RecordBuild& record, const KindLayout& layout) {
    record.slot.assign(layout.slotSize, 0);
    for (size_t i = 0; i < kMostTexts; ++i) record.behindCount[i] = 0, record.lengths[i] = -1;
}

bool PutText(RecordBuild& record, const TextField& field, const JsonValue& text, std::string& problem) {
    uint8_t* bytes = record.slot.data() + field.offset + 1;
    const size_t capacity = size_t(field.capacity);
    for (size_t i = 0; i < text.kept; ++i) {
        const char32_t code = text.characters[i];
        // U+0000 to U+007F are their own bytes, controls included.
        const int b = code < 0x80 ? int(code) : Cp437ByteOfGlyph(uint32_t(code));
        if (b < 0) {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04X", unsigned(code));
            problem = "character " + std::to_string(i + 1) + ", " + name + ", is not in code page 437";
            return false;
        }
        if (i < capacity) bytes[i] = uint8_t(b);
    }
    if (text.length > capacity) {
        problem = std::to_string(text.length) + " characters, at most " + std::to_string(capacity);
        return false;
    }
    record.slot[field.offset] = uint8_t(text.length);
    return true;
}

void PutNumber(RecordBuild& record, const NumberField& field, int32_t number) {
    LittleEndian32 stored;
    SetInt32(stored, number);
    std::memcpy(record.slot.data() + field.offset, stored.bytes, 4);
}

bool BytesOfHexValue(const JsonValue& hex, uint8_t* bytes, size_t capacity, size_t& count) {
    if (hex.length % 2 != 0) return false;
    count = size_t(hex.length / 2);
    const char32_t* digits = hex.characters;
    const size_t pairs = hex.kept / 2, stored = pairs < capacity ? pairs : capacity;
    int bad = 0;  // negative once any digit was no hex digit
    for (size_t i = 0; i < stored; ++i) {
        const int high = HexDigitOf(digits[2 * i]), low = HexDigitOf(digits[2 * i + 1]);
        bad |= high | low;
        bytes[i] = uint8_t(high << 4 | low);
    }
    for (size_t i = 2 * stored; i < 2 * pairs; ++i) bad |= HexDigitOf(digits[i]);
    return bad >= 0;
}

bool FinishRecord(RecordBuild& record, const KindLayout& layout, const TextField*& field, std::string& problem) {
    uint8_t* slot = record.slot.data();
    for (size_t i = 0; i < layout.texts.size(); ++i) {
        const TextField& text = layout.texts[i];
        if (record.behindCount[i] == 0) continue;
        const size_t room = size_t(text.capacity - slot[text.offset]);
        if (record.behindCount[i] > room) {
            field = &text;
            problem = std::to_string(record.behindCount[i]) + " bytes, at most " + std::to_string(room) +
                      " behind a text of " + std::to_string(slot[text.offset]) + " characters";
            return false;
        }
        std::memcpy(slot + text.offset + 1 + slot[text.offset], record.behind[i], record.behindCount[i]);
    }
    for (size_t i = 0; i < layout.texts.size(); ++i)
        if (record.lengths[i] >= 0) slot[layout.texts[i].offset] = uint8_t(record.lengths[i]);
    return true;
}
