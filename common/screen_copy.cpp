#include "screen_copy.h"

#include <cstring>

namespace {

void ClearRow(ScreenCopy& copy, int row) { std::memset(copy.cells[row], 0, sizeof copy.cells[row]); }

// The cursor to the start of the next row; past the last kept row the copy
// scrolls, as the screen does.
void NextRow(ScreenCopy& copy) {
    copy.column = 0;
    if (copy.row + 1 < kCopyRows) {
        ++copy.row;
        return;
    }
    std::memmove(copy.cells[0], copy.cells[1], sizeof copy.cells - sizeof copy.cells[0]);
    ClearRow(copy, kCopyRows - 1);
}

void Blank(ScreenCopy& copy, int row, int column) {
    if (column < 0 || column >= kCopyColumns) return;
    copy.cells[row][column] = ScreenCell{' ', int8_t(copy.color), true};
}

}  // namespace

void CopyClear(ScreenCopy& copy) {
    std::memset(copy.cells, 0, sizeof copy.cells);
    copy.row = 0;
    copy.column = 0;
}

void CopyStart(ScreenCopy& copy) {
    CopyClear(copy);
    copy.color = kTerminalDefaultColor;
}

void CopySetColor(ScreenCopy& copy, int color) { copy.color = color; }

void CopyPut(ScreenCopy& copy, uint8_t ch, int width) {
    if (copy.column >= width) NextRow(copy);
    if (copy.column < kCopyColumns) copy.cells[copy.row][copy.column] = ScreenCell{ch, int8_t(copy.color), true};
    ++copy.column;
}

void CopyNewLine(ScreenCopy& copy) { NextRow(copy); }

EraseMove CopyEraseBack(ScreenCopy& copy, int width) {
    if (copy.column > width) copy.column = width;
    if (copy.column > 0 && copy.column < width) {
        --copy.column;
        Blank(copy, copy.row, copy.column);
        return EraseMove::kWithinRow;
    }
    EraseMove move = EraseMove::kAtRightEdge;
    if (copy.column == 0) {
        move = EraseMove::kFromRowBelow;
        if (copy.row > 0) --copy.row;
    }
    copy.column = width - 1;
    Blank(copy, copy.row, copy.column);
    return move;
}

void CopyFit(ScreenCopy& copy, int width) {
    if (width < kCopyColumns) {
        for (int row = 0; row < kCopyRows; ++row) {
            std::memset(copy.cells[row] + width, 0, sizeof(ScreenCell) * size_t(kCopyColumns - width));
        }
    }
    if (copy.column > width) copy.column = width;
}

int CopyRowLength(const ScreenCopy& copy, int row) {
    int length = kCopyColumns;
    while (length > 0 && !copy.cells[row][length - 1].written) --length;
    return length;
}

int CopyLastRow(const ScreenCopy& copy) {
    int last = kCopyRows - 1;
    while (last > copy.row && CopyRowLength(copy, last) == 0) --last;
    return last;
}
