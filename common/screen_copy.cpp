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
    if (copy.rowsInUse == 0) return;
    std::memmove(copy.cells[0], copy.cells[1], sizeof copy.cells[0] * size_t(copy.rowsInUse - 1));
    ClearRow(copy, copy.rowsInUse - 1);
}

void Set(ScreenCopy& copy, int row, int column, uint8_t ch) {
    if (column < 0 || column >= kCopyColumns) return;
    copy.cells[row][column] = ScreenCell{ch, int8_t(copy.color), true};
    if (copy.rowsInUse <= row) copy.rowsInUse = row + 1;
}

}  // namespace

void CopyClear(ScreenCopy& copy) {
    for (int row = 0; row < copy.rowsInUse; ++row) ClearRow(copy, row);
    copy.rowsInUse = 0;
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
    Set(copy, copy.row, copy.column, ch);
    ++copy.column;
}

void CopyNewLine(ScreenCopy& copy) { NextRow(copy); }

EraseMove CopyEraseBack(ScreenCopy& copy, int width) {
    if (copy.column > width) copy.column = width;
    if (copy.column > 0 && copy.column < width) {
        --copy.column;
        Set(copy, copy.row, copy.column, ' ');
        return EraseMove::kWithinRow;
    }
    EraseMove move = EraseMove::kAtRightEdge;
    if (copy.column == 0) {
        move = EraseMove::kFromRowBelow;
        if (copy.row > 0) --copy.row;
    }
    copy.column = width - 1;
    Set(copy, copy.row, copy.column, ' ');
    return move;
}

void CopyFit(ScreenCopy& copy, int width) {
    if (width < kCopyColumns) {
        for (int row = 0; row < copy.rowsInUse; ++row) {
            std::memset(copy.cells[row] + width, 0, sizeof(ScreenCell) * size_t(kCopyColumns - width));
        }
    }
    if (copy.column > width) copy.column = width;
}

int CopyRowLength(const ScreenCopy& copy, int row) {
    if (row >= copy.rowsInUse) return 0;
    int length = kCopyColumns;
    while (length > 0 && !copy.cells[row][length - 1].written) --length;
    return length;
}

int CopyLastRow(const ScreenCopy& copy) {
    int last = copy.rowsInUse - 1;
    while (last > copy.row && CopyRowLength(copy, last) == 0) --last;
    return last > copy.row ? last : copy.row;
}
