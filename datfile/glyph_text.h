// Texts between code page 437 bytes and UTF-8, hex strings, and messages made
// safe to print.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The glyphs of `count` bytes as UTF-8, as the editors show them: control
// bytes and 127 as their pictures, so no control code comes out. With
// zeroAsNul, byte 0 becomes U+0000 rather than the blank it shows as, so the
// text maps back to the same bytes.
std::string GlyphsOf(const uint8_t* bytes, size_t count, bool zeroAsNul);

// The code page 437 bytes of a UTF-8 text: every glyph GlyphsOf gives, and
// U+0000 to U+001F and U+007F as those bytes. False with `error` set
// ("character 3, U+20AC, is not in code page 437") otherwise.
bool BytesOfText(const std::string& text, std::string& bytes, std::string& error);

// Lower-case hex digits, two per byte.
std::string HexOf(const uint8_t* bytes, size_t count);

// The bytes of a hex string (either case, even length); false if it is none.
bool BytesOfHex(const std::string& hex, std::string& bytes);

// `text` with every control character (C0, DEL, C1) and every byte that is no
// part of valid UTF-8 written as \xNN, so a name or message from outside
// cannot drive the terminal.
std::string TerminalSafe(const std::string& text);
