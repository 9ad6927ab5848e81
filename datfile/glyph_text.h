// Texts between code page 437 bytes and UTF-8, hex strings, and messages made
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

// The code page 437 bytes of a UTF-8 text: every glyph GlyphsOf gives, and
// U+0000 to U+001F and U+007F as those bytes. The first `capacity` go to
// `bytes`; `count` is how many the text holds, which may be more. False with
// `error` set ("character 3, U+20AC, is not in code page 437") otherwise.
bool BytesOfText(const std::string& text, uint8_t* bytes, size_t capacity, size_t& count, std::string& error);

// Lower-case hex digits, two per byte, put behind `hex`.
void AppendHex(std::string& hex, const uint8_t* bytes, size_t count);
std::string HexOf(const uint8_t* bytes, size_t count);

// The bytes of a hex string (either case, even length), the first `capacity`
// of them into `bytes`, `count` how many it holds; false if it is none.
bool BytesOfHex(const std::string& hex, uint8_t* bytes, size_t capacity, size_t& count);

// `text` with every control character (C0, DEL, C1) and every byte that is no
// part of valid UTF-8 written as \xNN, so a name or message from outside
// cannot drive the terminal.
std::string TerminalSafe(const std::string& text);

// A value from the input as a message shows it: whole up to 40 characters,
// otherwise its start, "..." and its length ("1234567890123456789012345678...
// (1000000 characters)"), so a huge value is not echoed whole.
std::string Cut(const std::string& value);
