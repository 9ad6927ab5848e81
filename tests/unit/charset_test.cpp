// The terminal's character set from tables made by hand: which locale names
// take UTF-8 without a look-up, the UTF-8 default, and the rules an 8-bit or
// a multibyte set's tables follow.
#include "charset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cp437.h"
#include "key_decoder.h"

namespace {

// Keys typed in `charset`, decoded as the console decodes them: the code
// page bytes they are stored as.
std::string TypedAsCodePage(const Charset& charset, const std::string& typed) {
    std::vector<uint8_t> utf8(4 * typed.size() + 1);
    const int length = CharsetTypedToUtf8(charset, reinterpret_cast<const uint8_t*>(typed.data()),
                                          int(typed.size()), utf8.data());
    std::string stored;
    for (int at = 0; at < length;) {
        DecodedKey key = DecodeKey(utf8.data() + at, length - at, true, 0);
        for (int i = 0; i < key.resultCount; ++i) stored += char(key.results[i]);
        at += key.consumed;
    }
    return stored;
}

std::string Glyph(const Charset& charset, uint8_t ch) {
    char out[4];
    return std::string(out, size_t(CharsetGlyph(charset, ch, out)));
}

// A set of ASCII and, above it, `upper` (code points of bytes 0x80-0xFF).
Charset SetWithUpperHalf(const std::vector<uint32_t>& upper, bool multibyte = false) {
    uint32_t codePoints[256];
    for (int b = 0; b < 256; ++b) codePoints[b] = b < 0x80 ? uint32_t(b) : upper.at(size_t(b - 0x80));
    Charset charset = {};
    CharsetFromCodePoints(charset, codePoints, multibyte);
    return charset;
}

TEST(LocaleNameTakesUtf8, Names) {
    struct Case {
        const char* name;
        bool utf8;
    };
    const Case cases[] = {
        {nullptr, true},         {"", true},
        {"C", true},             {"POSIX", true},
        {"C.UTF-8", true},       {"en_US.UTF-8", true},
        {"de_DE.utf8", true},    {"sr_RS.UTF-8@latin", true},
        {"en_US.ISO-8859-1", false}, {"de_DE.ISO-8859-15@euro", false},
        {"en_US", false},        {"ru_RU.KOI8-R", false},
        {"C.UTF-16", false},     {"xx.utf-88", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocaleNameTakesUtf8(c.name), c.utf8) << (c.name != nullptr ? c.name : "(none)");
}

TEST(Charset, UnsetIsUtf8BothWays) {
    const Charset utf8 = {};
    for (int b = 0; b < 256; ++b) EXPECT_EQ(Glyph(utf8, uint8_t(b)), Cp437Glyph(uint8_t(b))) << b;
    EXPECT_EQ(TypedAsCodePage(utf8, "\xC3\xA9\xE2\x95\x94"), "\x82\xC9");  // é ╔
    EXPECT_EQ(TypedAsCodePage(utf8, "\xE9"), "");                          // not UTF-8
}

TEST(Charset, GlyphsGoOutAsTheBytesThatShowThem) {
    // C1 controls at 0x80-0x9F but for ░ at 0x90, é at 0xA1 and 0xA2, and
    // nothing at 0xA0.
    std::vector<uint32_t> upper(128, kNoCodePoint);
    for (int b = 0; b < 0x20; ++b) upper[size_t(b)] = uint32_t(0x80 + b);
    upper[0x10] = 0x2591;
    upper[0x21] = upper[0x22] = 0x00E9;
    const Charset charset = SetWithUpperHalf(upper);
    struct Case {
        uint8_t codePageByte;
        const char* sent;
    };
    const Case cases[] = {
        {0x82, "\xA1"}, {0xB0, "\x90"}, {0x00, " "}, {'A', "A"}, {'?', "?"},
        {0x01, "?"},    {0x1B, "?"},    {0x7F, "?"}, {0x9B, "?"}, {0xC9, "?"},
    };
    for (const Case& c : cases) EXPECT_EQ(Glyph(charset, c.codePageByte), c.sent) << int(c.codePageByte);
}

TEST(Charset, TypedBytesOfAnEightBitSet) {
    std::vector<uint32_t> upper(128, kNoCodePoint);
    upper[0x69] = 0x00E9;  // 0xE9 é
    upper[0x43] = 0x00C3;  // 0xC3 Ã (not in the code page)
    upper[0x29] = 0x00A9;  // 0xA9 © (not in the code page)
    upper[0x1B] = 0x009B;  // 0x9B a C1 control
    const Charset charset = SetWithUpperHalf(upper);
    struct Case {
        std::string typed;
        std::string stored;
    };
    const Case cases[] = {
        {"\xE9", "\x82"},
        {"t\xE9t\xE9", "t\x82t\x82"},
        {"\xC3\xA9", ""},  // Ã© in this set, never the UTF-8 of é
        {"a\x9B" "b", "ab"},
        {"a\xFF" "b", "ab"},        // a byte that stands for nothing
        {"\x1B[A", std::string("\0\x48", 2)},  // keys' sequences pass as they are
    };
    for (const Case& c : cases) EXPECT_EQ(TypedAsCodePage(charset, c.typed), c.stored) << c.typed;
}

TEST(Charset, MultibyteSetKeepsToAscii) {
    std::vector<uint32_t> upper(128, 0x00E9);
    const Charset charset = SetWithUpperHalf(upper, true);
    EXPECT_EQ(Glyph(charset, 0x82), "?");
    EXPECT_EQ(Glyph(charset, 'z'), "z");
    // The rest of a read after a byte above 127 could be the other bytes of
    // its character: none of it becomes a key.
    EXPECT_EQ(TypedAsCodePage(charset, "ab\xA4" "Ac"), "ab");
}

}  // namespace
