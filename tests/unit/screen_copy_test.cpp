#include "screen_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ScreenCopy copy;  // large: program-wide, as in the terminal layer

// The lines kept, as text: each ends at a line end; the last is the cursor's.
std::vector<std::string> Lines() {
    std::vector<std::string> lines(1);
    for (int i = 0; i < copy.count; ++i) {
        if (copy.cells[i].color == kLineEnd) lines.emplace_back();
        else lines.back() += char(copy.cells[i].ch);
    }
    return lines;
}

void Put(const std::string& text, int width) {
    for (char c : text) CopyPut(copy, uint8_t(c), width);
}

class ScreenCopyTest : public testing::Test {
protected:
    void SetUp() override { CopyStart(copy); }
};

TEST_F(ScreenCopyTest, TextWrapsAtTheWidthOnlyWithTheNextCharacter) {
    Put("abcde", 5);
    EXPECT_EQ(copy.cursor.column, 5);  // last column written: the wrap waits
    CopyNewLine(copy);
    EXPECT_EQ(copy.cursor.column, 0);  // no empty row in between
    Put("fghijkl", 5);
    EXPECT_EQ(copy.cursor.column, 2);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"abcde", "fghijkl"}));
    CopyClear(copy);
    EXPECT_EQ(Lines(), std::vector<std::string>{""});
    EXPECT_EQ(copy.cursor.column, 0);
}

TEST_F(ScreenCopyTest, CellsKeepTheColourTheyWereWrittenIn) {
    Put("a", 80);
    CopySetColor(copy, 11);
    Put("b", 80);
    CopyClear(copy);  // a clear keeps the colour in force
    Put("c", 80);
    EXPECT_EQ(copy.color, 11);
    EXPECT_EQ(copy.cells[0].color, 11);
    CopyStart(copy);
    Put("a", 80);
    CopySetColor(copy, 3);
    Put("b", 80);
    EXPECT_EQ(copy.cells[0].color, kTerminalDefaultColor);
    EXPECT_EQ(copy.cells[1].color, 3);
}

TEST_F(ScreenCopyTest, EraseBackWithinARowAtTheEdgeAndAcrossTheStartOfARow) {
    struct Case {
        const char* what;
        const char* text;  // written from the start of a line, width 4
        EraseMove move;
        const char* left;
        int column;
    } cases[] = {
        {"within a row", "abc", EraseMove::kWithinRow, "ab", 2},
        {"wrap pending", "abcd", EraseMove::kAtRightEdge, "abc", 3},
        {"second row", "abcde", EraseMove::kWithinRow, "abcd", 0},
        {"nothing on the line", "", EraseMove::kNone, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CopyStart(copy);
        Put("prompt", 80);
        CopyNewLine(copy);
        Put(c.text, 4);
        EXPECT_EQ(CopyEraseBack(copy, 4), c.move);
        EXPECT_EQ(Lines(), (std::vector<std::string>{"prompt", c.left}));
        EXPECT_EQ(copy.cursor.column, c.column);
    }
    // Erasing on from the start of the second row goes up to the last column.
    CopyStart(copy);
    Put("abcde", 4);
    CopyEraseBack(copy, 4);
    EXPECT_EQ(CopyEraseBack(copy, 4), EraseMove::kFromRowBelow);
    EXPECT_EQ(copy.cursor.column, 3);
    EXPECT_EQ(CopyEraseBack(copy, 4), EraseMove::kWithinRow);
    EXPECT_EQ(Lines(), std::vector<std::string>{"ab"});
    EXPECT_EQ(copy.cursor.column, 2);
}

// Drawn again at a new width, nothing is cut: the cursor stands where the
// line's characters, wrapped at that width, leave it.
TEST_F(ScreenCopyTest, DrawnAgainAtAnyWidthTheWholeLineIsKept) {
    struct Case {
        int length;  // of the cursor's line, written at 80 columns
        int width;   // then drawn at this width
        int column;
    } cases[] = {{100, 60, 40}, {100, 10, 10}, {100, 300, 100}, {0, 10, 0}, {60, 60, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " characters at " + std::to_string(c.width));
        CopyStart(copy);
        Put("title", 80);
        CopyNewLine(copy);
        Put(std::string(size_t(c.length), 'x'), 80);
        CopyDrawn(copy, c.width);
        EXPECT_EQ(copy.cursor.column, c.column);
        EXPECT_EQ(Lines().back().size(), size_t(c.length));
    }
    // Erasing then works on the line as drawn: from a wrap pending at 60
    // columns, back into the last column of that row.
    EXPECT_EQ(CopyEraseBack(copy, 60), EraseMove::kAtRightEdge);
    EXPECT_EQ(copy.cursor.column, 59);
}

TEST_F(ScreenCopyTest, WhenFullTheOldestLinesGo) {
    const std::string line(1000, 'o');
    for (int i = 0; i < 2 * kCopyCells / 1000; ++i) {
        Put(line, 80);
        CopyNewLine(copy);
    }
    Put("last", 80);
    EXPECT_TRUE(copy.cut);
    EXPECT_LE(copy.count, kCopyCells);
    const std::vector<std::string> lines = Lines();
    EXPECT_EQ(lines.back(), "last");
    EXPECT_EQ(lines.front(), line);  // whole lines go, never part of one
    // A line longer than the copy: what does not fit is not kept.
    CopyStart(copy);
    Put(std::string(kCopyCells + 5, 'z'), 80);
    EXPECT_EQ(copy.count, kCopyCells);
    EXPECT_EQ(copy.cursor.lineLength, kCopyCells + 5);
    EXPECT_EQ(CopyEraseBack(copy, 80), EraseMove::kWithinRow);
    EXPECT_EQ(copy.count, kCopyCells);
    CopyDrawn(copy, 80);
    EXPECT_EQ(copy.cursor.lineLength, kCopyCells);
}

}  // namespace
