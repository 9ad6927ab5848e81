/*
 * Translates between code page 437 bytes, Unicode code points and UTF-8. One table of code points
 * is the source of two others built from it by the compiler: ready UTF-8 strings indexed by byte,
 * and byte/code point pairs sorted for a binary search on the way back. The encoder that fills the
 * string table also serves callers at run time, while the decoder uses no table. Nothing here
 * changes after compilation, so calls may come in any order.
 */
#include "cp437.h"

#include <array>
#include <cstddef>

namespace {

// The Unicode code point of the glyph for every byte. Byte 0 shows as a blank.
constexpr uint16_t kCodePoints[256] = {
    // 0x00-0x1F: blank, then the control pictures.
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 0x20-0x7F: ASCII, then the house for 127.
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x2302,
    // 0x80-0xFF: the standard code page 437 upper half.
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

struct Utf8Glyph {
    char text[4];  // at most 3 bytes (all code points are below U+10000), NUL-terminated
};

// Picks the shortest form by range and writes no terminating NUL. For example, 0x2302 takes the
// three-byte branch and gives E2 8C 82. Neither surrogates nor values past U+10FFFF are rejected
// here.
constexpr int PutUtf8(uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// The zero-initialised array supplies the NUL, as PutUtf8 writes none. The 16-bit parameter keeps
// out the four-byte branch, which would overwrite it.
constexpr Utf8Glyph GlyphOf(uint16_t cp) {
    Utf8Glyph glyph{};
    PutUtf8(cp, glyph.text);
    return glyph;
}

constexpr std::array<Utf8Glyph, 256> MakeGlyphs() {
    std::array<Utf8Glyph, 256> glyphs{};
    for (size_t b = 0; b < glyphs.size(); ++b) glyphs[b] = GlyphOf(kCodePoints[b]);
    return glyphs;
}

// Built at compile time: no allocation, no start-up code.
constexpr std::array<Utf8Glyph, 256> kGlyphs = MakeGlyphs();

// Bytes 1 to 255 by the code point of their glyph, in code point order, for
// the way back.
struct GlyphByte {
    uint16_t codePoint;
    uint8_t byte;
};

// Byte 0 is left out because its blank shares 0x20 with byte 32; the search would otherwise meet
// two entries for one code point.
constexpr std::array<GlyphByte, 255> MakeGlyphBytes() {
    std::array<GlyphByte, 255> sorted{};
    for (size_t b = 1; b < 256; ++b) sorted[b - 1] = GlyphByte{kCodePoints[b], uint8_t(b)};
    for (size_t i = 1; i < sorted.size(); ++i)  // insertion sort: done by the compiler
        for (size_t j = i; j > 0 && sorted[j - 1].codePoint > sorted[j].codePoint; --j) {
            const GlyphByte swap = sorted[j];
            sorted[j] = sorted[j - 1];
            sorted[j - 1] = swap;
        }
    return sorted;
}

constexpr std::array<GlyphByte, 255> kGlyphBytes = MakeGlyphBytes();

}  // namespace

// The pointer leads into a constant table, so it stays valid throughout the program and must not
// be freed.
const char* Cp437Glyph(uint8_t b) {
    return kGlyphs[b].text;
}

int Cp437ByteOfGlyph(uint32_t cp) {
    // 127 is not in this shortcut: its byte shows the house, so code point 127 goes to the search,
    // matches nothing and gives -1.
    if (cp >= 32 && cp <= 126) return static_cast<int>(cp);
    size_t low = 0, high = kGlyphBytes.size();
    // Entries before low are below cp, and those from high on are not. The loop thus ends at the
    // first entry not below cp, or at 255, one past the end, when cp exceeds them all.
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (kGlyphBytes[middle].codePoint < cp) low = middle + 1;
        else high = middle;
    }
    if (low < kGlyphBytes.size() && kGlyphBytes[low].codePoint == cp) return kGlyphBytes[low].byte;
    return -1;
}

int Cp437FromCodePoint(uint32_t cp) {
    const int b = Cp437ByteOfGlyph(cp);
    // The one test also passes on a failed search, since -1 is below 32.
    return b >= 32 ? b : -1;  // the control pictures are no typed characters
}

int EncodeUtf8(uint32_t codePoint, char* out) { return PutUtf8(codePoint, out); }

// Reads bytes[0] before looking at count, and sets codePoint only on success.
int DecodeUtf8(const uint8_t* bytes, size_t count, uint32_t& codePoint) {
    const uint8_t lead = bytes[0];
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    int length;
    uint32_t value;
    uint8_t low = 0x80, high = 0xBF;  // the range of the second byte: no overlong form, no surrogate
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        // E0 A0 80 is U+0800, the first value that needs three bytes; a smaller second byte would
        // be overlong.
        if (lead == 0xE0) low = 0xA0;
        // ED 9F BF is U+D7FF, the last value before the surrogates.
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        // Continuation bytes 80 to BF, the overlong leads C0 and C1, and F5 to FF end here.
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        // Checked byte by byte, so a wrong byte already present wins over missing ones: E2 41
        // gives 0, while E2 8C alone gives -1.
        if (static_cast<size_t>(i) >= count) return -1;
        const uint8_t next = bytes[i];
        if (i == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return 0;
        // Each byte adds six bits: E2 8C 82 goes from 2 to 0x8C to 0x2302.
        value = value << 6 | (next & 0x3Fu);
    }
    codePoint = value;
    return length;
}
