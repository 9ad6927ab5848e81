/*
 * Checks the code page 437 tables in both directions, and the UTF-8 decoder, against values
 * written out by hand and against each other. Bytes go to glyph strings through Cp437Glyph;
 * DecodeOne, a small decoder kept apart from DecodeUtf8, turns those strings into code points,
 * which are then fed to the two reverse look-ups. These differ on bytes 1 to 31:
 * Cp437FromCodePoint refuses their pictures with -1, while Cp437ByteOfGlyph gives their bytes
 * back. The tests share no state and can run in any order.
 */
#include "cp437.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Decodes one UTF-8 character; returns the number of bytes, 0 if malformed.
int DecodeOne(const char* text, uint32_t& cp) {
    // Where plain char is signed, bytes from 0x80 up would be negative and pass the ASCII test
    // below, hence the unsigned view.
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    if (s[0] < 0x80) { cp = s[0]; return 1; }
    // The string's terminating zero is no continuation byte, so && stops at a cut-off character
    // before anything past the end is read.
    if ((s[0] & 0xE0) == 0xC0 && (s[1] & 0xC0) == 0x80) {
        // For é, C3 A9: 0x03 << 6 is 0xC0, and 0x29 added to it gives 0xE9.
        cp = ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu);
        // A smaller value would have fitted in one byte, so the form is overlong: C1 81 would give
        // 0x41 and is refused, though cp has been set by then.
        return cp >= 0x80 ? 2 : 0;
    }
    if ((s[0] & 0xF0) == 0xE0 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
        cp = ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
        return cp >= 0x800 ? 3 : 0;
    }
    // Stray continuation bytes and four-byte leads end here too; the glyphs tested need three
    // bytes at most.
    return 0;
}

TEST(Cp437Glyph, EveryGlyphIsOneWellFormedCharacterOfAtMostThreeBytes) {
    for (int b = 0; b < 256; ++b) {
        const char* glyph = Cp437Glyph(static_cast<uint8_t>(b));
        // An ASSERT, since strlen on a null pointer would be undefined.
        ASSERT_NE(glyph, nullptr) << b;
        size_t len = std::strlen(glyph);
        EXPECT_GE(len, 1u) << b;
        EXPECT_LE(len, 3u) << b;
        uint32_t cp = 0;
        // Decoding stops after one character, so a length equal to strlen's shows that nothing
        // follows it.
        EXPECT_EQ(DecodeOne(glyph, cp), static_cast<int>(len)) << "byte " << b;
        EXPECT_GE(cp, 32u) << "byte " << b << " must not be a control code";
        EXPECT_NE(cp, 127u) << b;
        EXPECT_FALSE(cp >= 0x80 && cp < 0xA0) << "C1 control for byte " << b;
    }
}

TEST(Cp437Glyph, StableStorageNoAllocation) {
    // On two const char pointers EXPECT_EQ compares addresses, not text: repeated calls must
    // return the same storage.
    EXPECT_EQ(Cp437Glyph(0x41), Cp437Glyph(0x41));
    EXPECT_EQ(Cp437Glyph(0xC9), Cp437Glyph(0xC9));
}

TEST(Cp437Glyph, ControlPictures) {
    EXPECT_STREQ(Cp437Glyph(0x00), " ");
    const char* expected[32] = {" ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
                                "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};
    for (int b = 0; b < 32; ++b) EXPECT_STREQ(Cp437Glyph(static_cast<uint8_t>(b)), expected[b]) << b;
    EXPECT_STREQ(Cp437Glyph(0x7F), "⌂");
}

TEST(Cp437Glyph, Ascii) {
    for (int b = 0x20; b <= 0x7E; ++b) {
        char expected[2] = {static_cast<char>(b), 0};
        EXPECT_STREQ(Cp437Glyph(static_cast<uint8_t>(b)), expected) << b;
    }
}

TEST(Cp437Glyph, UpperHalf) {
    const char* expected[128] = {
        "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
        "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
        "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
        "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
        "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
        "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
        "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
        "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
    };
    for (int b = 0x80; b <= 0xFF; ++b) {
        EXPECT_STREQ(Cp437Glyph(static_cast<uint8_t>(b)), expected[b - 0x80]) << std::hex << b;
    }
}

TEST(Cp437Glyph, AllDistinct) {
    // Starts at 1 because byte 0 shows the same blank as byte 0x20.
    for (int a = 1; a < 256; ++a) {
        for (int b = a + 1; b < 256; ++b) {
            EXPECT_STRNE(Cp437Glyph(static_cast<uint8_t>(a)), Cp437Glyph(static_cast<uint8_t>(b))) << a << " " << b;
        }
    }
}

TEST(Cp437FromCodePoint, AsciiMapsToItself) {
    for (uint32_t cp = 32; cp <= 126; ++cp) EXPECT_EQ(Cp437FromCodePoint(cp), static_cast<int>(cp));
}

TEST(Cp437FromCodePoint, ControlsAndDeleteGiveMinusOne) {
    for (uint32_t cp = 0; cp < 32; ++cp) EXPECT_EQ(Cp437FromCodePoint(cp), -1) << cp;
    EXPECT_EQ(Cp437FromCodePoint(127), -1);
    for (uint32_t cp = 0x80; cp < 0xA0; ++cp) EXPECT_EQ(Cp437FromCodePoint(cp), -1) << cp;
}

TEST(Cp437FromCodePoint, ControlPicturesGiveMinusOne) {
    // Byte 0 is left out: its glyph is a space, which maps to 0x20 and not to -1.
    for (int b = 1; b < 32; ++b) {
        uint32_t cp = 0;
        ASSERT_GT(DecodeOne(Cp437Glyph(static_cast<uint8_t>(b)), cp), 0);
        EXPECT_EQ(Cp437FromCodePoint(cp), -1) << "byte " << b;
    }
    EXPECT_EQ(Cp437FromCodePoint(0x263A), -1);  // ☺
}

// Code point 127 itself is refused as a control; only the house sign U+2302 leads to byte 0x7F.
TEST(Cp437FromCodePoint, HouseIsTheCharacter127) {
    uint32_t cp = 0;
    ASSERT_GT(DecodeOne(Cp437Glyph(0x7F), cp), 0);
    EXPECT_EQ(cp, 0x2302u);
    EXPECT_EQ(Cp437FromCodePoint(cp), 0x7F);
}

TEST(Cp437FromCodePoint, RoundTripUpperHalf) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        uint32_t cp = 0;
        ASSERT_GT(DecodeOne(Cp437Glyph(static_cast<uint8_t>(b)), cp), 0) << b;
        EXPECT_EQ(Cp437FromCodePoint(cp), b) << std::hex << b << " U+" << cp;
    }
}

TEST(Cp437FromCodePoint, Examples) {
    EXPECT_EQ(Cp437FromCodePoint(0x00E9), 0x82);  // é
    EXPECT_EQ(Cp437FromCodePoint(0x2554), 0xC9);  // ╔
    EXPECT_EQ(Cp437FromCodePoint(0x00A0), 0xFF);  // no-break space
    EXPECT_EQ(Cp437FromCodePoint(0x03B1), 0xE0);  // α
    EXPECT_EQ(Cp437FromCodePoint(0x20AC), -1);    // €
    EXPECT_EQ(Cp437FromCodePoint(0x1F600), -1);   // emoji
    // U+100E9 has the low 16 bits of é, so a look-up that cut the code point to 16 bits would
    // wrongly answer 0x82.
    EXPECT_EQ(Cp437FromCodePoint(0x00E9 + 0x10000), -1);
    EXPECT_EQ(Cp437FromCodePoint(0xFFFFFFFFu), -1);
}

TEST(Cp437ByteOfGlyph, EveryGlyphMapsBackToItsByteThePicturesIncluded) {
    for (int b = 1; b < 256; ++b) {
        uint32_t cp = 0;
        ASSERT_GT(DecodeOne(Cp437Glyph(static_cast<uint8_t>(b)), cp), 0) << b;
        EXPECT_EQ(Cp437ByteOfGlyph(cp), b) << "byte " << b << " U+" << std::hex << cp;
    }
    EXPECT_EQ(Cp437ByteOfGlyph(0x20), 0x20);  // byte 0's blank is the space's
    EXPECT_EQ(Cp437ByteOfGlyph(0x20AC), -1);  // €
    EXPECT_EQ(Cp437ByteOfGlyph(0x0A), -1);    // a control is no glyph
}

// Every code point that no byte shows maps to -1: the whole plane and beyond,
// against the glyphs themselves, so no stray entry and no edge of the range slips.
TEST(Cp437ByteOfGlyph, AgreesWithASearchOfTheGlyphsForEveryCodePoint) {
    // Large enough for every glyph, the highest being ♫ at U+266B; the ASSERT_LT below guards the
    // write should a glyph ever lie beyond.
    int byteOf[0x2700];
    for (int& b : byteOf) b = -1;
    // Counting down lets a lower byte overwrite a higher one. Byte 0 is skipped, so the space
    // stays with 0x20.
    for (int b = 255; b >= 1; --b) {
        uint32_t cp = 0;
        ASSERT_GT(DecodeOne(Cp437Glyph(static_cast<uint8_t>(b)), cp), 0) << b;
        ASSERT_LT(cp, 0x2700u);
        byteOf[cp] = b;  // the lowest byte of a shared glyph last
    }
    // 0x110000 is one past the last Unicode code point. Only mismatches are reported.
    for (uint32_t cp = 0; cp < 0x110000; ++cp)
        if (Cp437ByteOfGlyph(cp) != (cp < 0x2700 ? byteOf[cp] : -1)) ADD_FAILURE() << "U+" << std::hex << cp;
    EXPECT_EQ(Cp437ByteOfGlyph(0xFFFFFFFFu), -1);
}

struct Utf8Case {
    const char* bytes;
    size_t count;
    // Positive is the number of bytes used, 0 means malformed, and -1 means that the bytes so far
    // are a valid start but more are needed.
    int length;  // DecodeUtf8's answer
    uint32_t codePoint;
};

TEST(DecodeUtf8, TellsLengthCodePointBadAndUnfinished) {
    const Utf8Case cases[] = {
        {"A", 1, 1, 0x41},
        {"\xC3\xA9", 2, 2, 0xE9},
        {"\xE2\x98\xBA", 3, 3, 0x263A},
        {"\xF0\x9F\x98\x80", 4, 4, 0x1F600},
        {"\xF4\x8F\xBF\xBF", 4, 4, 0x10FFFF},
        {"\xC0\x80", 2, 0, 0},          // overlong
        {"\xE0\x80\x80", 3, 0, 0},      // overlong
        {"\xED\xA0\x80", 3, 0, 0},      // surrogate
        {"\xF4\x90\x80\x80", 4, 0, 0},  // past U+10FFFF
        {"\x80", 1, 0, 0},              // stray continuation
        {"\xF5\x80", 2, 0, 0},
        {"\xE2\x41", 2, 0, 0},          // a lead without its continuation
        {"\xE2\x98", 2, -1, 0},         // more bytes needed
        {"\xF0", 1, -1, 0},
    };
    for (const Utf8Case& c : cases) {
        uint32_t cp = 0;
        EXPECT_EQ(DecodeUtf8(reinterpret_cast<const uint8_t*>(c.bytes), c.count, cp), c.length) << c.bytes;
        // For malformed or unfinished input the code point is left unchecked, so the zeros in
        // those rows are only fillers.
        if (c.length > 0) {
            EXPECT_EQ(cp, c.codePoint) << c.bytes;
        }
    }
}

}  // namespace
