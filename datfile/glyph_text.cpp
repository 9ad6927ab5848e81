/*
 * Converts between code page 437 bytes, UTF-8 and hex digits, and prepares text from outside for
 * messages. The bulk conversions use two tables: the glyphs, filled during start-up, and the hex
 * digit values, computed at compile time. AppendGlyphs therefore must not run from another file's
 * static initialiser, which may come before the glyph table is filled.
 */
#include "glyph_text.h"

#include <cstdio>
#include <cstring>

#include "cp437.h"
#include "number_parser.h"

namespace {

// UTF-8 of every byte's glyph, with its length, for building texts fast.
struct GlyphText {
    // Holds no terminating zero, since a three-byte glyph fills it; `length` tells where the glyph
    // ends.
    char text[3];
    uint8_t length;
};

struct GlyphTable {
    GlyphText glyphs[256];
    GlyphTable() {
        for (int b = 0; b < 256; ++b) {
            const char* glyph = Cp437Glyph(uint8_t(b));
            glyphs[b].length = uint8_t(std::strlen(glyph));
            std::memcpy(glyphs[b].text, glyph, glyphs[b].length);
        }
    }
};

const GlyphTable glyphTable;

// HexDigitValue of every byte, looked up rather than worked out: the JSON form
// is mostly hex digits.
struct HexTable {
    // Signed, because BytesOfHex recognises a bad digit by its negative value.
    int8_t values[256];
};

constexpr HexTable MakeHexTable() {
    HexTable table{};
    for (int c = 0; c < 256; ++c) table.values[c] = int8_t(HexDigitValue(char(c)));
    return table;
}

constexpr HexTable kHexTable = MakeHexTable();

std::string Escaped(uint8_t b) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", b);
    return escape;
}

int DecodeAt(const std::string& text, size_t at, uint32_t& codePoint) {
    return DecodeUtf8(reinterpret_cast<const uint8_t*>(text.data()) + at, text.size() - at, codePoint);
}

}  // namespace

void AppendGlyphs(std::string& text, const uint8_t* bytes, size_t count, bool zeroAsNul) {
    const size_t start = text.size();
    text.resize(start + count * 3);  // the most the glyphs take
    char* out = text.data() + start;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (b >= 0x20 && b < 0x7F) {
            *out++ = char(b);
        } else if (b == 0 && zeroAsNul) {
            *out++ = '\0';
        } else {
            const GlyphText& glyph = glyphTable.glyphs[b];
            // Copying a fixed three bytes avoids a variable-length copy. A shorter glyph's surplus
            // is overwritten by the next one or cut off at the end, and the room of three per byte
            // makes the copy fit even for the last.
            std::memcpy(out, glyph.text, 3);
            out += glyph.length;
        }
    }
    // For 'A' and one three-byte glyph, 6 bytes were set aside and 4 are kept.
    text.resize(size_t(out - text.data()));
}

std::string GlyphsOf(const uint8_t* bytes, size_t count, bool zeroAsNul) {
    std::string text;
    AppendGlyphs(text, bytes, count, zeroAsNul);
    return text;
}

bool BytesOfText(const std::string& text, uint8_t* bytes, size_t capacity, size_t& count, std::string& error) {
    const auto* in = reinterpret_cast<const uint8_t*>(text.data());
    const size_t size = text.size();
    count = 0;
    // `at` moves by bytes and `count` by characters. Counting goes on past `capacity`, so the
    // caller can tell how long a text that does not fit is.
    for (size_t at = 0; at < size; ++count) {
        uint32_t codePoint = in[at];
        int length = 1;
        if (codePoint >= 0x80) {
            length = DecodeUtf8(in + at, size - at, codePoint);
            if (length <= 0) {
                error = "character " + std::to_string(count + 1) + " is not valid UTF-8";
                return false;
            }
        }
        at += size_t(length);
        int b = int(codePoint);  // U+0000 to U+007F are their own bytes, controls included
        if (codePoint >= 0x80) b = Cp437ByteOfGlyph(codePoint);
        if (b < 0) {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04X", unsigned(codePoint));
            error = "character " + std::to_string(count + 1) + ", " + name + ", is not in code page 437";
            return false;
        }
        if (count < capacity) bytes[count] = uint8_t(b);
    }
    return true;
}

void AppendHex(std::string& hex, const uint8_t* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    const size_t start = hex.size();
    hex.resize(start + count * 2);
    char* out = hex.data() + start;
    for (size_t i = 0; i < count; ++i) {
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 15];
    }
}

std::string HexOf(const uint8_t* bytes, size_t count) {
    std::string hex;
    AppendHex(hex, bytes, count);
    return hex;
}

bool BytesOfHex(const std::string& hex, uint8_t* bytes, size_t capacity, size_t& count) {
    count = hex.size() / 2;
    if (hex.size() % 2 != 0) return false;
    const auto* digits = reinterpret_cast<const uint8_t*>(hex.data());
    const size_t stored = count < capacity ? count : capacity;
    int bad = 0;  // negative once any digit was no hex digit
    for (size_t i = 0; i < stored; ++i) {
        const int high = kHexTable.values[digits[2 * i]], low = kHexTable.values[digits[2 * i + 1]];
        // A negative value keeps its sign bit through every later OR, so one test after the loops
        // finds a bad digit anywhere.
        bad |= high | low;
        bytes[i] = uint8_t(high << 4 | low);
    }
    // Digits beyond the capacity are not stored but still checked, so a long string with a bad
    // digit at its end is refused too.
    for (size_t i = 2 * stored; i < hex.size(); ++i) bad |= kHexTable.values[digits[i]];
    return bad >= 0;
}

std::string TerminalSafe(const std::string& text) {
    std::string safe;
    size_t at = 0;
    while (at < text.size()) {
        uint32_t codePoint = 0;
        const int length = DecodeAt(text, at, codePoint);
        const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
        if (length <= 0 || control) {
            // Only one byte is escaped in each turn. For U+0085, encoded as C2 85, the first turn
            // writes \xC2; the 85 left over is no valid start, so the next writes \x85.
            safe += Escaped(uint8_t(text[at]));
            at += 1;
        } else {
            safe.append(text, at, size_t(length));
            at += size_t(length);
        }
    }
    return safe;
}

std::string Cut(const std::string& value) {
    constexpr size_t kWhole = 40, kShown = 28;
    size_t characters = 0, shownEnd = 0;
    for (size_t at = 0; at < value.size(); ++characters) {
        // The byte offset where the 29th character starts, so the cut falls between characters and
        // does not split one.
        if (characters == kShown) shownEnd = at;
        uint32_t codePoint = 0;
        const int length = DecodeAt(value, at, codePoint);
        // A byte that does not decode counts as one character, which also keeps the loop moving.
        at += length > 0 ? size_t(length) : 1;
    }
    if (characters <= kWhole) return value;
    return value.substr(0, shownEnd) + "... (" + std::to_string(characters) + " characters)";
}
