// The terminal's character set for real 8-bit sets, as the C library's iconv
// spells them: the byte each code page glyph goes out as, and what a typed
// byte is stored as.
#include "charset.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cp437.h"
#include "key_decoder.h"
#include "locale_charset.h"
#include "temp_files.h"

namespace {

// The set `name` as the terminal layer builds it; false when iconv lacks it.
bool SetNamed(const char* name, Charset& charset) {
    uint32_t codePoints[256];
    if (!CodePointsOfSet(name, codePoints)) return false;
    charset = {};
    CharsetFromCodePoints(charset, codePoints, false);
    return true;
}

// Whether the C library converts 8-bit sets here at all: its iconv loads
// them as modules, which a cross sysroot run under an emulator may lack.
bool IconvHasSets() {
    uint32_t codePoints[256];
    return CodePointsOfSet("ISO-8859-1", codePoints);
}
constexpr const char* kNoSets = "the C library's iconv converts no 8-bit set here (its gconv modules are missing)";

struct GlyphCase {
    const char* set;
    uint8_t codePageByte;
    uint8_t sent;
};

TEST(CharsetOfRealSets, GlyphBytes) {
    if (!IconvHasSets()) GTEST_SKIP() << kNoSets;
    const GlyphCase cases[] = {
        {"ISO-8859-1", 0x82, 0xE9},   // é
        {"ISO-8859-1", 0x41, 0x41},   // A
        {"ISO-8859-1", 0x00, 0x20},   // byte 0's blank
        {"ISO-8859-1", 0x9B, 0xA2},   // ¢
        {"ISO-8859-1", 0xE1, 0xDF},   // ß
        {"ISO-8859-1", 0xFF, 0xA0},   // no-break space
        {"ISO-8859-1", 0xC9, '?'},    // ╔
        {"ISO-8859-1", 0x1B, '?'},    // ←
        {"ISO-8859-1", 0x7F, '?'},    // ⌂
        {"ISO-8859-15", 0x82, 0xE9},  // é
        {"ISO-8859-15", 0x9D, 0xA5},  // ¥
        {"ISO-8859-15", 0xAC, '?'},   // ¼, which -15 gave up for Œ
        {"KOI8-R", 0xC4, 0x80},       // ─, printable at 0x80 there
        {"KOI8-R", 0xB0, 0x90},       // ░
        {"KOI8-R", 0x82, '?'},        // é
        {"CP1252", 0x9F, 0x83},       // ƒ
    };
    for (const GlyphCase& c : cases) {
        Charset charset;
        if (!SetNamed(c.set, charset)) {
            ADD_FAILURE() << "iconv knows no " << c.set;
            continue;
        }
        char out[4];
        ASSERT_EQ(CharsetGlyph(charset, c.codePageByte, out), 1);
        EXPECT_EQ(uint8_t(out[0]), c.sent) << c.set << " byte " << int(c.codePageByte);
    }
}

// In every set, each glyph goes out as a byte that shows that very
// character, or as the replacement; never as a byte that is a control.
TEST(CharsetOfRealSets, EveryGlyphIsItsCharacterOrTheReplacement) {
    if (!IconvHasSets()) GTEST_SKIP() << kNoSets;
    for (const char* name : {"ISO-8859-1", "ISO-8859-2", "ISO-8859-5", "ISO-8859-15", "KOI8-R", "CP1252"}) {
        Charset charset;
        ASSERT_TRUE(SetNamed(name, charset)) << name;
        for (int ch = 0; ch < 256; ++ch) {
            char out[4];
            ASSERT_EQ(CharsetGlyph(charset, uint8_t(ch), out), 1);
            const uint8_t sent = uint8_t(out[0]);
            const uint32_t shown = charset.codePoints[sent];
            EXPECT_TRUE(shown >= 0x20 && shown != 0x7F && (shown < 0x80 || shown > 0x9F))
                << name << ": byte " << ch << " goes out as " << int(sent);
            uint32_t glyph = 0;
            const char* text = Cp437Glyph(uint8_t(ch));
            DecodeUtf8(reinterpret_cast<const uint8_t*>(text), std::strlen(text), glyph);
            if (sent != kCharsetReplacement || ch == kCharsetReplacement) {
                EXPECT_EQ(shown, glyph) << name << ": byte " << ch;
            }
        }
    }
}

TEST(CharsetOfRealSets, TypedBytesAreStoredAsTheCodePage) {
    if (!IconvHasSets()) GTEST_SKIP() << kNoSets;
    struct Case {
        const char* set;
        std::string typed;
        std::string stored;
    };
    const Case cases[] = {
        {"ISO-8859-1", "\xE9t\xE9 \xE8re", "\x82t\x82 \x8Are"},          // été ère
        {"ISO-8859-1", "caf\xE9 \xE0 la cr\xE8me", "caf\x82 \x85 la cr\x8Ame"},
        {"ISO-8859-1", "Zo\xEB\xAE", "Zo\x89"},                           // ® is not in the code page
        {"ISO-8859-15", "\xA4\xE9", "\x82"},                               // € is not
        {"KOI8-R", "\x90\xC1", "\xB0"},                                    // ░, then а (not in it)
    };
    for (const Case& c : cases) {
        Charset charset;
        ASSERT_TRUE(SetNamed(c.set, charset)) << c.set;
        uint8_t utf8[256];
        const int length = CharsetTypedToUtf8(charset, reinterpret_cast<const uint8_t*>(c.typed.data()),
                                              int(c.typed.size()), utf8);
        std::string stored;
        for (int at = 0; at < length;) {
            DecodedKey key = DecodeKey(utf8 + at, length - at, true, 0);
            for (int i = 0; i < key.resultCount; ++i) stored += char(key.results[i]);
            at += key.consumed;
        }
        EXPECT_EQ(stored, c.stored) << c.set << ": " << c.typed;
    }
}

// The locale variables set for one test, and put back as they were after it.
class LocaleEnvironment : public testing::Test {
 protected:
  void Set(const char* name, const std::string& value) {
    if (const char* before = std::getenv(name)) saved_.push_back({name, before, true});
    else saved_.push_back({name, "", false});
    setenv(name, value.c_str(), 1);
  }
  void TearDown() override {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->was) setenv(it->name.c_str(), it->value.c_str(), 1);
      else unsetenv(it->name.c_str());
    }
  }

 private:
  struct Saved {
    std::string name;
    std::string value;
    bool was;
  };
  std::vector<Saved> saved_;
};

TEST_F(LocaleEnvironment, Utf8CAndMissingLocalesTakeUtf8) {
  uint32_t codePoints[256];
  bool multibyte = false;
  for (const char* name : {"C", "POSIX", "C.UTF-8", "en_US.UTF-8", "xx_YY.ISO-8859-1"}) {
    Set("LC_ALL", name);
    EXPECT_FALSE(LocaleCodePoints(codePoints, multibyte)) << name;
  }
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
}

TEST_F(LocaleEnvironment, Latin1LocaleGivesItsCharactersAndLeavesTheCLocale) {
    if (!IconvHasSets()) GTEST_SKIP() << kNoSets;
  ScopedTempDir dir;
  const std::string command = "localedef -i en_US -f ISO-8859-1 '" + dir.File("en_US.ISO-8859-1") + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0)
    GTEST_SKIP() << "no latin1 locale: `localedef -i en_US -f ISO-8859-1` (package locales) failed";
  Set("LOCPATH", dir.path);
  Set("LC_ALL", "en_US.ISO-8859-1");
  uint32_t codePoints[256];
  bool multibyte = true;
  ASSERT_TRUE(LocaleCodePoints(codePoints, multibyte));
  EXPECT_FALSE(multibyte);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(codePoints[b], uint32_t(b)) << b;  // latin1 is Unicode's first 256
  // The program itself goes on in the C locale.
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
}

}  // namespace
