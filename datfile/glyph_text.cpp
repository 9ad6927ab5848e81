/*
 * Turns code page 437 bytes into UTF-8 glyphs or hex digits, and escapes text before it is
 * printed. A table filled once before main holds each byte's glyph, so converting a long run needs
 * no lookup by string. The Append functions grow the caller's string and write into it through a
 * pointer, while GlyphsOf and HexOf wrap them for a fresh string. TerminalSafe works on UTF-8 text
 * instead, decoding one character at a time.
 */
#include "glyph_text.h"

#include <cstdio>
#include <cstring>

#include "cp437.h"

namespace {

// UTF-8 of every byte's glyph, with its length, for building texts fast.
struct GlyphText {
    // Not terminated: length alone tells where the glyph ends.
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
    // This may move the string's storage, so the write pointer is taken only afterwards.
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
            // Copying three bytes whatever the length keeps the copy a fixed size. It stays in
            // range because three were reserved per byte; the surplus is overwritten by the next
            // glyph or cut off by the last resize.
            std::memcpy(out, glyph.text, 3);
            out += glyph.length;
        }
    }
    text.resize(size_t(out - text.data()));
}

std::string GlyphsOf(const uint8_t* bytes, size_t count, bool zeroAsNul) {
    std::string text;
    AppendGlyphs(text, bytes, count, zeroAsNul);
    return text;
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

std::string TerminalSafe(const std::string& text) {
    std::string safe;
    size_t at = 0;
    while (at < text.size()) {
        uint32_t codePoint = 0;
        const int length = DecodeAt(text, at, codePoint);
        const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
        if (length <= 0 || control) {
            // Only one byte is escaped, even of a longer control character. U+0085 is C2 85: C2 is
            // written as \xC2, then 85, no valid start by itself, as \x85.
            safe += Escaped(uint8_t(text[at]));
            at += 1;
        } else {
            safe.append(text, at, size_t(length));
            at += size_t(length);
        }
    }
    return safe;
}
