#include "json_record.h"

#include <cstdio>
#include <cstring>

#include "cp437.h"
#include "little_endian.h"
#include "number_parser.h"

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
    const auto digit = [](char32_t c) { return c < 0x80 ? HexDigitValue(char(c)) : -1; };
    int bad = 0;  // negative once any digit was no hex digit
    for (size_t i = 0; 2 * i + 1 < hex.kept; ++i) {
        const int high = digit(hex.characters[2 * i]), low = digit(hex.characters[2 * i + 1]);
        bad |= high | low;
        if (i < capacity) bytes[i] = uint8_t(high << 4 | low);
    }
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
