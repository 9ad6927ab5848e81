/*
 * Builds headings and records as strings from bytes the caller holds, and prints nothing itself.
 * The layout of the kind decides the fields and their order: ShowRecord goes through its texts,
 * then its numbers, and the ShownField overload for each type words one line.
 */
#include "show.h"

#include <cstdint>

#include "glyph_text.h"
#include "little_endian.h"

std::string Counted(size_t count, const std::string& word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

namespace {

std::string TextOf(const uint8_t* slot, const TextField& field) {
    // The text starts one byte after the field's offset.
    return GlyphsOf(slot + field.offset + 1, size_t(ShownTextLength(slot, field)), false);
}

int32_t NumberOf(const uint8_t* slot, const NumberField& field) {
    LittleEndian32 number;
    for (int i = 0; i < 4; ++i) number.bytes[i] = slot[field.offset + size_t(i)];
    return GetInt32(number);
}

// Riddle lines from line 1 to the last that holds text (line 1 always).
int ShownLines(const uint8_t* slot, const KindLayout& layout) {
    int lines = 1;
    for (const TextField& field : layout.texts)
        if (field.line >= 0 && ShownTextLength(slot, field) > 0 && field.line + 1 > lines) lines = field.line + 1;
    return lines;
}

}  // namespace

std::string ShowHeading(DataKind kind, uint64_t length) {
    const KindLayout& layout = LayoutOf(kind);
    const SlotCount count = CountSlots(kind, size_t(length));
    std::string text = std::string(layout.fileWord) + ": " + Counted(count.records, layout.recordWord);
    if (count.trailingBytes > 0)
        text += ", then " + Counted(count.trailingBytes, "byte") + " that make no whole slot";
    return text + "\n";
}

std::string ShowRecord(DataKind kind, uint64_t number, const uint8_t* slot) {
    const KindLayout& layout = LayoutOf(kind);
    std::string text = "\n";
    text += layout.recordWord;
    text += ' ';
    text += std::to_string(number);
    text += '\n';
    const int lines = ShownLines(slot, layout);
    // A field that is no riddle line has a negative `line`, so it passes this test however few
    // lines are shown.
    for (const TextField& field : layout.texts)
        if (field.line < lines) text += "  " + ShownField(slot, field) + "\n";
    for (const NumberField& field : layout.numbers) text += "  " + ShownField(slot, field) + "\n";
    return text;
}

std::string ShownField(const uint8_t* slot, const TextField& field) {
    // `line` counts from 0, the label from 1.
    const std::string label = field.line < 0 ? field.name : "line " + std::to_string(field.line + 1);
    const std::string value = TextOf(slot, field);
    return label + ":" + (value.empty() ? "" : " " + value);
}

std::string ShownField(const uint8_t* slot, const NumberField& field) {
    return std::string(field.name) + ": " + std::to_string(NumberOf(slot, field));
}
