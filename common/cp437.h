// Code page 437: the glyph of every byte, and the byte of a typed character.
#pragma once
#include <cstdint>

// UTF-8 text (NUL-terminated, at most 3 bytes) of the glyph for byte b.
// Control bytes and 127 get their picture glyphs, so no byte is ever a control code.
const char* Cp437Glyph(uint8_t b);

// The byte whose glyph is the Unicode code point cp, or -1 when the code page
// has no such character. Code points 32-126 map to themselves, the house ⌂
// (U+2302) to 127; controls and the pictures of bytes 1-31 give -1.
int Cp437FromCodePoint(uint32_t cp);
