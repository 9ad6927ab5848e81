// datfile's text on a terminal (a console on Windows, where it goes out as
// UTF-16): every glyph beyond ASCII shows as it is, none split between two
// writes, whatever the console's code page.
#include <gtest/gtest.h>

#include <string>

#include "run_datfile.h"
#include "temp_files.h"
#include "term_session.h"

namespace {

constexpr size_t kLevelSlot = 776;
constexpr size_t kRiddleSlot = 912;

// A counted text written into a slot: length byte at `at`, then the text.
void SetText(std::string& slot, size_t at, const std::string& text) {
    slot[at] = char(text.size());
    slot.replace(at + 1, text.size(), text);
}

// The replacement character and the lone bytes of a glyph decoded in pieces.
bool HoldsBrokenText(const std::string& text) {
    return text.find("\xEF\xBF\xBD") != std::string::npos || text.find('?') != std::string::npos;
}

// show on the terminal: accented letters, the smiling face and box drawing
// (CP437 0x82, 0x01, 0xC9 0xCD 0xBB) come out as their glyphs, on every row.
TEST(ConsoleText, ShowDrawsTheGlyphsOnTheScreen) {
    ScopedTempDir dir;
    std::string riddles(kRiddleSlot, '\0');
    for (int r = 0; r < 3; ++r) {
        std::string slot(kRiddleSlot, '\0');
        SetText(slot, 0, "\xC9\xCD\xCD\xBB caf\x82 \x01");
        SetText(slot, 861, "\xC9\x82\x01");
        riddles += slot;
    }
    WriteFileBytes(dir.File("RIDDLES.DAT"), riddles);
    TermSession session;
    SessionOptions options;
    options.program = DATFILE_PATH;
    options.args = {"show", "RIDDLES.DAT"};
    options.workDir = dir.path;
    ASSERT_TRUE(session.Start(options));
    ASSERT_TRUE(session.WaitForText("riddle 3")) << session.ScreenText();
    EXPECT_EQ(session.WaitExit(), 0);
    ASSERT_TRUE(session.WaitFor([&] {
        const std::string screen = session.ScreenText();
        size_t lines = 0, answers = 0;
        for (size_t at = 0; (at = screen.find("  line 1: ╔══╗ café ☺\n", at)) != std::string::npos; ++at) ++lines;
        for (size_t at = 0; (at = screen.find("  answer: ╔é☺", at)) != std::string::npos; ++at) ++answers;
        return lines == 3 && answers == 3;
    })) << session.ScreenText();
    EXPECT_FALSE(HoldsBrokenText(session.ScreenText())) << session.ScreenText();
}

// A conflict report of more than the 64 KiB merge reads its texts back in, all
// box drawing (three bytes a glyph in UTF-8): the pieces it is written in end
// inside glyphs, and no glyph comes out broken.
TEST(ConsoleText, AConflictReportKeepsEveryGlyphWhole) {
    ScopedTempDir dir;
    std::string base(kLevelSlot, '\0'), ours = base, theirs = base;
    const std::string box(200, '\xCD');  // ═
    for (int program = 0; program < 60; ++program) {
        std::string slot(kLevelSlot, '\0');
        SetText(slot, 0, box);
        base += slot;
        slot[1] = '\xC9';  // ╔═══...
        ours += slot;
        slot[1] = '\xBB';  // ╗═══...
        theirs += slot;
    }
    WriteFileBytes(dir.File("base"), base);
    WriteFileBytes(dir.File("ours"), ours);
    WriteFileBytes(dir.File("theirs"), theirs);
    TermSession session;
    SessionOptions options;
    options.program = DATFILE_PATH;
    options.args = {"merge", "--kind", "level", "base", "ours", "theirs"};
    options.workDir = dir.path;
    ASSERT_TRUE(session.Start(options));
    ASSERT_TRUE(session.WaitForText("program 60:", 20000)) << session.ScreenText();
    EXPECT_EQ(session.WaitExit(20000), 1);
    session.Settle();
    const std::string output = session.ProgramOutput();
    EXPECT_FALSE(HoldsBrokenText(output)) << output.substr(0, 2000);
    EXPECT_NE(session.ScreenText().find("  theirs: name: ╗═══"), std::string::npos) << session.ScreenText();
}

}  // namespace
