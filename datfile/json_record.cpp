#include "json_record.h"

#include <cstdio>
#include <cstring>

#include "cp437.h"
#include "little_endian.h"
#include "number_parser.h"

namespace {

// HexDigitValue of every byte, looked up rather than worked out: the JSON form
// is mostly hex digits.
struct HexTable {
    int8_t values[256];
};

constexpr HexTable MakeHexTable() {
    HexTable table{};
    for (int c = 0; c < 256; ++c) table.values[c] = int8_t(HexDigitValue(char(c)));
    return table;
}

constexpr HexTable kHexTable = MakeHexTable();

// The byte of every pair of digits (the first the high byte of the index),
// -1 where either is no hex digit: one look-up a byte.
struct HexPairTable {
    int16_t values[65536];
};

constexpr HexPairTable MakeHexPairTable() {
    HexPairTable table{};
    for (int high = 0; high < 256; ++high)
        for (int low = 0; low < 256; ++low) {
            const int a = kHexTable.values[high], b = kHexTable.values[low];
            table.values[high << 8 | low] = int16_t(a < 0 || b < 0 ? -1 : a << 4 | b);
        }
    return table;
}

constexpr HexPairTable kHexPairs = MakeHexPairTable();

}  // namespace

void StartRecord(RecordBuild& record, const KindLayout& layout) {
    record.slot.assign(layout.slotSize, 0);
    for (size_t i = 0; i < kMostTexts; ++i) record.behindCount[i] = 0, record.lengths[i] = -1;
}

bool PutText(RecordBuild& record, const TextField& field, const JsonValue& text, std::string& problem) {
    uint8_t* bytes = record.slot.data() + field.offset + 1;
    const size_t capacity = size_t(field.capacity);
    if (text.characters == nullptr) {
        // U+0000 to U+007F are their own bytes, controls included.
        std::memcpy(bytes, text.ascii, text.kept < capacity ? text.kept : capacity);
    } else {
        for (size_t i = 0; i < text.kept; ++i) {
            const char32_t code = text.characters[i];
            // U+0000 to U+007F are their own bytes. Both are looked up and
            // one is taken by a mask, not a branch: in a text of any bytes
            // which one it is follows no pattern.
            const int asciiMask = -int(code < 0x80);
            const int b = (int(code) & asciiMask) | (Cp437ByteOfGlyph(uint32_t(code)) & ~asciiMask);
            if (b < 0) {
                char name[16];
                std::snprintf(name, sizeof name, "U+%04X", unsigned(code));
                problem = "character " + std::to_string(i + 1) + ", " + name + ", is not in code page 437";
                return false;
            }
            if (i < capacity) bytes[i] = uint8_t(b);
        }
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
    if (hex.characters != nullptr) return false;  // one beyond ASCII, which is no hex digit
    const auto* digits = reinterpret_cast<const uint8_t*>(hex.ascii);
    const size_t pairs = hex.kept / 2, stored = pairs < capacity ? pairs : capacity;
    int bad = 0;  // negative once any digit was no hex digit
    for (size_t i = 0; i < stored; ++i) {
        const int pair = kHexPairs.values[digits[2 * i] << 8 | digits[2 * i + 1]];
        bad |= pair;
        bytes[i] = uint8_t(pair);
    }
    for (size_t i = 2 * stored; i < 2 * pairs; ++i) bad |= kHexTable.values[digits[i]];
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
