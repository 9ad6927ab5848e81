#include "screen_copy.h"

#include <gtest/gtest.h>

#include <string>

namespace {

ScreenCopy copy;  // large: program-wide, as in the console

// A row as text: written cells as their bytes, blank ones as '.', up to the last written cell.
std::string Row(int row) {
    std::string text;
    for (int column = 0; column < CopyRowLength(copy, row); ++column) {
        const ScreenCell& cell = copy.cells[row][column];
        text += cell.written ? char(cell.ch) : '.';
    }
    return text;
}

void Put(const std::string& text, int width) {
    for (char c : text) CopyPut(copy, uint8_t(c), width);
}

std::pair<int, int> Cursor() { return {copy.row, copy.column}; }

class ScreenCopyTest : public testing::Test {
protected:
    void SetUp() override { CopyStart(copy); }
};

TEST_F(ScreenCopyTest, TextWrapsAtTheWidthOnlyWithTheNextCharacter) {
    Put("abcde", 5);
    EXPECT_EQ(Cursor(), std::make_pair(0, 5));  // last column written: the wrap waits
    CopyNewLine(copy);
    EXPECT_EQ(Cursor(), std::make_pair(1, 0));  // no empty row in between
    Put("fghijkl", 5);
    EXPECT_EQ(Row(0), "abcde");
    EXPECT_EQ(Row(1), "fghij");
    EXPECT_EQ(Row(2), "kl");
    EXPECT_EQ(Cursor(), std::make_pair(2, 2));
    EXPECT_EQ(CopyLastRow(copy), 2);
    CopyClear(copy);
    EXPECT_EQ(Row(0), "");
    EXPECT_EQ(Cursor(), std::make_pair(0, 0));
    EXPECT_EQ(CopyLastRow(copy), 0);
}

TEST_F(ScreenCopyTest, CellsKeepTheColourTheyWereWrittenIn) {
    Put("a", 80);
    CopySetColor(copy, 11);
    Put("b", 80);
    CopyClear(copy);  // a clear keeps the colour in force
    Put("c", 80);
    EXPECT_EQ(copy.color, 11);
    EXPECT_EQ(copy.cells[0][0].color, 11);
    CopyStart(copy);
    Put("a", 80);
    CopySetColor(copy, 3);
    Put("b", 80);
    EXPECT_EQ(copy.cells[0][0].color, kTerminalDefaultColor);
    EXPECT_EQ(copy.cells[0][1].color, 3);
}

TEST_F(ScreenCopyTest, EraseBackWithinARowAtTheEdgeAndAcrossTheStartOfARow) {
    struct Case {
        const char* what;
        const char* text;  // written from the top left, width 4
        EraseMove move;
        const char* row0;
        const char* row1;
        std::pair<int, int> cursor;
    } cases[] = {
        {"within a row", "abc", EraseMove::kWithinRow, "ab ", "", {0, 2}},
        {"wrap pending", "abcd", EraseMove::kAtRightEdge, "abc ", "", {0, 3}},
        {"from the row below", "abcde", EraseMove::kWithinRow, "abcd", " ", {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CopyStart(copy);
        Put(c.text, 4);
        EXPECT_EQ(CopyEraseBack(copy, 4), c.move);
        EXPECT_EQ(Row(0), c.row0);
        EXPECT_EQ(Row(1), c.row1);
        EXPECT_EQ(Cursor(), c.cursor);
    }
    // Erasing on from the start of the second row goes up to the last column.
    EXPECT_EQ(CopyEraseBack(copy, 4), EraseMove::kFromRowBelow);
    EXPECT_EQ(Row(0), "abc ");
    EXPECT_EQ(Cursor(), std::make_pair(0, 3));
    EXPECT_EQ(CopyEraseBack(copy, 4), EraseMove::kWithinRow);
    EXPECT_EQ(Row(0), "ab  ");
    EXPECT_EQ(Cursor(), std::make_pair(0, 2));
}

TEST_F(ScreenCopyTest, RowsPastTheLastKeptOneScrollTheCopy) {
    Put("first", 80);
    for (int row = 1; row < kCopyRows; ++row) {
        CopyNewLine(copy);
        Put(std::to_string(row), 80);
    }
    EXPECT_EQ(Row(0), "first");
    CopyNewLine(copy);
    Put("last", 80);
    EXPECT_EQ(Row(0), "1");
    EXPECT_EQ(Row(kCopyRows - 2), std::to_string(kCopyRows - 1));
    EXPECT_EQ(Row(kCopyRows - 1), "last");
    EXPECT_EQ(Cursor(), std::make_pair(kCopyRows - 1, 4));
}

TEST_F(ScreenCopyTest, FittedToANarrowerWindowCellsPastTheEdgeAreCut) {
    Put("abcdef", 6);  // wrap pending at column 6
    CopyNewLine(copy);
    Put("gh", 6);
    CopyNewLine(copy);
    CopyNewLine(copy);
    EXPECT_EQ(CopyLastRow(copy), 3);  // the cursor's row, below the last written one
    CopyFit(copy, 4);
    EXPECT_EQ(Row(0), "abcd");
    EXPECT_EQ(Row(1), "gh");
    CopyStart(copy);
    Put("abcdef", 6);
    CopyFit(copy, 4);
    EXPECT_EQ(Cursor(), std::make_pair(0, 4));  // at the new edge, wrap pending
    Put("x", 4);
    EXPECT_EQ(Row(1), "x");
    // Columns past what is kept are counted but not stored.
    CopyStart(copy);
    Put(std::string(kCopyColumns + 2, 'z'), kCopyColumns + 10);
    EXPECT_EQ(Cursor(), std::make_pair(0, kCopyColumns + 2));
    EXPECT_EQ(CopyRowLength(copy, 0), kCopyColumns);
}

}  // namespace
