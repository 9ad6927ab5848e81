// Texts between code page 437 bytes and UTF-8, hex text, and messages made
// safe to print.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The glyphs of `count` bytes as UTF-8, as the editors show them, put behind
// `text`: control bytes and 127 as their pictures, so no control code comes
// out. With zeroAsNul, byte 0 becomes U+0000 rather than the blank it shows
// as, so the text maps back to the same bytes.
void AppendGlyphs(std::string& text, const uint8_t* bytes, size_t count, bool zeroAsNul);
std::string GlyphsOf(const uint8_t* bytes, size_t count, bool zeroAsNul);

// Lower-case hex digits, two per byte, put behind `hex`.
void AppendHex(std::string& hex, const uint8_t* bytes, size_t count);
std::string HexOf(const uint8_t* bytes, size_t count);

// `text` with every control character (C0, DEL, C1) and every byte that is no
// part of valid UTF-8 written as \xNN, so a name or message from outside
// cannot drive the terminal.
std::string TerminalSafe(const std::string& text);
