// The terminal's character set: how the code page's glyphs go out to a
// terminal that is not UTF-8, and how the keys it sends are handed on to the
// key decoder (as UTF-8, as a UTF-8 terminal sends them). Built once at the
// start from what each byte of the set stands for. Pure: no I/O.
#pragma once
#include <cstdint>

// A byte of the set that stands for no character on its own.
constexpr uint32_t kNoCodePoint = 0xFFFFFFFFu;

// What a glyph the set does not hold goes out as.
constexpr uint8_t kCharsetReplacement = '?';

struct Charset {
    // False (as zero-initialised): the terminal takes UTF-8, the tables are unused.
    bool eightBit;
    // A set of more bytes per character that is not UTF-8: only its ASCII
    // bytes are used, and a typed byte above 127 drops the rest of its read.
    bool multibyte;
    uint32_t codePoints[256];  // what each byte of the set stands for, or kNoCodePoint
    uint8_t glyphBytes[256];   // the set's byte for each code page byte's glyph
};

// True when a locale of this name takes UTF-8 without looking it up: no
// name, "C", "POSIX", or a name whose character set part says UTF-8. Such a
// terminal is served UTF-8, as one whose set is unknown.
bool LocaleNameTakesUtf8(const char* name);

// The set whose byte b stands for codePoints[b] (kNoCodePoint for none).
// A glyph goes out as the byte of the set that shows that character (no
// glyph is a control, so none goes out as a control byte, C1 ones in
// 0x80-0x9F among them), the rest as the replacement.
void CharsetFromCodePoints(Charset& charset, const uint32_t codePoints[256], bool multibyte);

// The bytes of code page byte ch's glyph (into out, room for 4): its UTF-8,
// or in an 8-bit set the one byte that shows it.
int CharsetGlyph(const Charset& charset, uint8_t ch, char* out);

// Keys typed in the set as the UTF-8 a UTF-8 terminal sends for them (into
// out, room for 4 bytes each): bytes below 128 as they are, a byte above
// 127 as its character, none for a byte that stands for nothing. Returns
// the bytes written.
int CharsetTypedToUtf8(const Charset& charset, const uint8_t* typed, int count, uint8_t* out);
