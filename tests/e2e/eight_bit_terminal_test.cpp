// Both editors in a terminal whose locale is ISO-8859-1: every glyph goes out
// as a byte of that set (never as UTF-8, whose later bytes an 8-bit terminal
// takes for C1 controls), and the letters typed in it are stored as the code
// page's. The screen that libvterm keeps decodes UTF-8, so the checks read
// the raw bytes the editors wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "riddle_record.h"
#include "term_session.h"

namespace {

constexpr size_t kLevelSlot = 776;
const char* const kLatin1 = "en_US.ISO-8859-1";
const char* const kGreek = "el_GR.ISO-8859-7";

// A locale made for the tests (the machine need not have it), in a
// directory of its own that LOCPATH names; `failure` tells why it could not
// be made.
struct MadeLocale {
  ScopedTempDir dir;
  std::string failure;
};

// `name` is language_TERRITORY.CHARMAP, made from those sources.
void MakeLocale(MadeLocale& m, const std::string& name) {
  const std::string source = name.substr(0, name.find('.'));
  const std::string charmap = name.substr(name.find('.') + 1);
  const std::string log = m.dir.File("localedef.log");
  const std::string command =
      "localedef -i " + source + " -f " + charmap + " '" + m.dir.File(name) + "' >'" + log + "' 2>&1";
  if (std::system(command.c_str()) == 0) return;
  std::string said;
  try {
    said = ReadFileBytes(log);
  } catch (...) {
  }
  m.failure = "no " + name + " locale: `localedef -i " + source + " -f " + charmap +
              "` (package locales) failed: " + said;
}

// Made once for the whole test program; goes with it.
MadeLocale& Locale(const char* name) {
  static MadeLocale latin1;
  static MadeLocale greek;
  static bool made = false;
  if (!made) {
    MakeLocale(latin1, kLatin1);
    MakeLocale(greek, kGreek);
    made = true;
  }
  return std::strcmp(name, kGreek) == 0 ? greek : latin1;
}

size_t CountC1(const std::string& bytes) {
  size_t count = 0;
  for (unsigned char c : bytes) count += c >= 0x80 && c <= 0x9F;
  return count;
}

// The bytes without their control sequences (ESC [ ... final byte): the
// text the editor wrote, line ends included.
std::string WithoutSequences(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
      continue;
    }
    text += bytes[i];
  }
  return text;
}

// True once the output ends with `text` (the editor waits behind it).
bool EndsWith(const std::string& output, const std::string& text) {
  return output.size() >= text.size() && output.compare(output.size() - text.size(), text.size(), text) == 0;
}

class EightBitTerminal : public testing::Test {
 protected:
  void SetUp() override {
    if (!TermSession::Launcher().empty()) GTEST_SKIP() << "the Windows console takes UTF-16 whatever the locale";
  }

  // The editor in the scratch directory, in `locale` (see Missing first).
  SessionOptions Options(const char* program, const char* locale = kLatin1) const {
    SessionOptions o;
    o.program = program;
    o.workDir = dir.path;
    o.env = {{"LOCPATH", Locale(locale).dir.path}, {"LC_ALL", locale}, {"LANG", locale}};
    return o;
  }
  // The failure that makes the locale unusable, "" when it is there.
  static std::string Missing(const char* locale) { return Locale(locale).failure; }

  bool WaitForEnd(const std::string& text) {
    return s.WaitFor([&] { return EndsWith(s.Output(), text); });
  }

  ScopedTempDir dir;
  TermSession s;
};

// Program 1 of a level file: its name holds the code page bytes 0-254, its
// death line byte 255.
std::string LevelWithEveryByte() {
  std::string file(2 * kLevelSlot, '\0');
  file[kLevelSlot] = char(255);
  for (int b = 0; b < 255; ++b) file[kLevelSlot + 1 + size_t(b)] = char(b);
  file[kLevelSlot + 256] = 1;
  file[kLevelSlot + 257] = char(255);
  return file;
}

const std::string kChoiceEnd = "program): ";

TEST_F(EightBitTerminal, LevelEditorSendsLatin1AndStoresTypedLatin1AsTheCodePage) {
  if (!Missing(kLatin1).empty()) GTEST_SKIP() << Missing(kLatin1);
  WriteFileBytes(dir.File("LEVEL1.DAT"), LevelWithEveryByte());
  ASSERT_TRUE(s.Start(Options(LEVELEDIT_PATH)));
  ASSERT_TRUE(WaitForEnd("editting? ")) << s.Output();
  ASSERT_TRUE(s.Send("1\r"));
  ASSERT_TRUE(WaitForEnd(kChoiceEnd)) << s.Output();

  const std::string label = "A] Program Name: ";
  const std::string text = WithoutSequences(s.Output());
  const size_t name = text.find(label);
  ASSERT_NE(name, std::string::npos);
  const std::string shown = text.substr(name + label.size(), 255);
  EXPECT_EQ(CountC1(s.Output()), 0u);
  struct Glyph {
    int codePageByte;
    char sent;
  };
  // é, Ç, ¢, ß and A as themselves in latin1; ╔, ☺, ← (byte 27, ESC) and ⌂ as '?'.
  for (Glyph g : {Glyph{0x82, '\xE9'}, Glyph{0x80, '\xC7'}, Glyph{0x9B, '\xA2'}, Glyph{0xE1, '\xDF'},
                  Glyph{'A', 'A'}, Glyph{0xC9, '?'}, Glyph{0x01, '?'}, Glyph{0x1B, '?'}, Glyph{0x7F, '?'}})
    EXPECT_EQ(shown[size_t(g.codePageByte)], g.sent) << "code page byte " << g.codePageByte;

  // A repaint after a resize draws the same bytes.
  const size_t beforeResize = s.Output().size();
  ASSERT_TRUE(s.Resize(25, 60));
  ASSERT_TRUE(s.WaitFor([&] {
    const std::string repaint = WithoutSequences(s.Output().substr(beforeResize));
    return EndsWith(repaint, kChoiceEnd) && repaint.find(shown) != std::string::npos;
  })) << "no repaint with the name's bytes";
  EXPECT_EQ(CountC1(s.Output().substr(beforeResize)), 0u);

  // The name retyped in latin1: é is stored as the code page's 0x82, ®
  // (which the code page lacks) is refused, neither echoed nor stored.
  ASSERT_TRUE(s.Send("a"));
  ASSERT_TRUE(WaitForEnd("called? "));
  const size_t beforeTyping = s.Output().size();
  ASSERT_TRUE(s.Send("\xE9t\xE9\xAE\r"));
  ASSERT_TRUE(s.WaitFor([&] { return s.Output().size() > beforeTyping && EndsWith(s.Output(), kChoiceEnd); }));
  EXPECT_EQ(WithoutSequences(s.Output().substr(beforeTyping)).substr(0, 5), "\xE9t\xE9\r\n");
  s.Send("q");
  ASSERT_EQ(s.WaitExit(), 0);
  const std::string file = ReadFileBytes(dir.File("LEVEL1.DAT"));
  ASSERT_GE(file.size(), 2 * kLevelSlot);
  EXPECT_EQ(file.substr(kLevelSlot, 4), "\x03\x82t\x82");
  EXPECT_EQ(CountC1(s.Output()), 0u);
}

TEST_F(EightBitTerminal, RiddleEditorSendsLatin1AndStoresTypedLatin1AsTheCodePage) {
  if (!Missing(kLatin1).empty()) GTEST_SKIP() << Missing(kLatin1);
  RiddleRecord riddle;
  std::memset(&riddle, 0, sizeof riddle);
  for (int line = 0; line < 4; ++line) {
    riddle.lines[line].length = 64;
    for (int i = 0; i < 64; ++i) riddle.lines[line].text[i] = uint8_t(line * 64 + i);
  }
  std::string file(2 * sizeof riddle, '\0');
  std::memcpy(file.data() + sizeof riddle, &riddle, sizeof riddle);
  WriteFileBytes(dir.File("RIDDLES.DAT"), file);

  ASSERT_TRUE(s.Start(Options(RIDDLEEDIT_PATH)));
  // Riddle 1 listed: its lines hold every code page byte.
  ASSERT_TRUE(s.WaitFor([&] { return s.Output().find("\xE9\xE2") != std::string::npos; })) << s.Output();
  ASSERT_TRUE(s.Send("b"));
  ASSERT_TRUE(WaitForEnd("answer: "));
  ASSERT_TRUE(s.Send("caf\xE9 \xE0 la cr\xE8me\r"));
  ASSERT_TRUE(WaitForEnd("Continue? "));
  s.Send("n");
  ASSERT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(CountC1(s.Output()), 0u);
  RiddleRecord stored;
  const std::string after = ReadFileBytes(dir.File("RIDDLES.DAT"));
  ASSERT_EQ(after.size(), file.size());
  std::memcpy(&stored, after.data() + sizeof stored, sizeof stored);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.answer.text), stored.answer.length),
            "CAF\x82 \x85 LA CR\x8AME");  // answers are kept in capitals
}

// ISO-8859-7 leaves some bytes without a character: typed, such a byte is
// no key at all, and the editor reads on. Its Greek letters are the code
// page's where it has them.
TEST_F(EightBitTerminal, ByteOfNoCharacterIsNoKeyAndGreekIsTheCodePage) {
  if (!Missing(kGreek).empty()) GTEST_SKIP() << Missing(kGreek);
  ASSERT_TRUE(s.Start(Options(LEVELEDIT_PATH, kGreek)));
  ASSERT_TRUE(WaitForEnd("editting? ")) << s.Output();
  ASSERT_TRUE(s.Send("1\r"));
  ASSERT_TRUE(WaitForEnd(kChoiceEnd)) << s.Output();
  ASSERT_TRUE(s.Send("a"));
  ASSERT_TRUE(WaitForEnd("called? "));
  ASSERT_TRUE(s.Send("\xFF"));  // no character
  s.Settle();                    // so that it most likely comes in a read of its own
  ASSERT_TRUE(s.Send("\xE1\xF0x\r"));  // alpha, pi
  ASSERT_TRUE(s.WaitFor([&] { return WithoutSequences(s.Output()).find("Name: \xE1\xF0x") != std::string::npos; }))
      << "no name of alpha and pi";
  s.Send("q");
  ASSERT_EQ(s.WaitExit(), 0);
  const std::string file = ReadFileBytes(dir.File("LEVEL1.DAT"));
  ASSERT_GE(file.size(), 2 * kLevelSlot);
  EXPECT_EQ(file.substr(kLevelSlot, 4), "\x03\xE0\xE3x");
  EXPECT_EQ(CountC1(s.Output()), 0u);
}

}  // namespace
