// Code page 437 glyphs as a POSIX terminal's locale measures them.
#include "cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

TEST(Cp437Glyph, EveryGlyphIsSingleColumn) {
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    // Copied, because a later setlocale call may overwrite the string it returned.
    std::string saved = old ? old : "C";
    // Systems spell the name of this locale differently, so both forms are tried before the test
    // is skipped.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr && std::setlocale(LC_CTYPE, "C.utf8") == nullptr) {
        GTEST_SKIP() << "no UTF-8 locale for wcwidth";
    }
    for (int b = 0; b < 256; ++b) {
        const char* glyph = Cp437Glyph(static_cast<uint8_t>(b));
        std::mbstate_t state{};
        wchar_t wide = 0;
        const size_t length = std::strlen(glyph);
        // Using up the whole string in one conversion shows that the glyph is a single character,
        // so one wcwidth call measures all of it.
        ASSERT_EQ(std::mbrtowc(&wide, glyph, length, &state), length) << "byte " << b;
        EXPECT_EQ(wcwidth(wide), 1) << "byte " << b << " U+" << std::hex << uint32_t(wide);
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
