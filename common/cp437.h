// Code page 437: the glyph of every byte, and the byte of a typed character;
// and the one UTF-8 decoder everyone uses.
#pragma once
#include <cstddef>
#include <cstdint>

// UTF-8 text (NUL-terminated, at most 3 bytes) of the glyph for byte b.
// Control bytes and 127 get their picture glyphs, so no byte is ever a control code.
const char* Cp437Glyph(uint8_t b);

// The byte whose glyph is the Unicode code point cp, or -1 when the code page
// has no such character. Code points 32-126 map to themselves, the house ⌂
// (U+2302) to 127; controls and the pictures of bytes 1-31 give -1.
int Cp437FromCodePoint(uint32_t cp);

// The byte whose glyph is the code point cp, the control pictures included
// (byte 0's blank is byte 32's), or -1: how a text written in glyphs maps back.
int Cp437ByteOfGlyph(uint32_t cp);

// Writes the UTF-8 of a code point (at most U+10FFFF) to out, which has room
// for 4 bytes; returns how many it took.
int EncodeUtf8(uint32_t codePoint, char* out);

// Decodes the UTF-8 sequence at bytes[0, count) (count at least 1): its
// length, with codePoint set; 0 when no valid sequence starts there (stray,
// overlong, surrogate, past U+10FFFF); -1 when the bytes begin a valid
// sequence that needs more than count of them.
int DecodeUtf8(const uint8_t* bytes, size_t count, uint32_t& codePoint);
