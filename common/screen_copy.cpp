#include "screen_copy.h"

#include <cstring>

namespace {

// Drops the oldest line (or, when the cursor's line is all there is, leaves
// the copy as it is): room for one more cell. False when there is none.
bool MakeRoom(ScreenCopy& copy) {
    if (copy.count < kCopyCells) return true;
    if (copy.lineStart == 0) return false;
    int drop = 0;
    while (drop < copy.lineStart && copy.cells[drop].color != kLineEnd) ++drop;
    if (drop < copy.lineStart) ++drop;  // with its line end
    std::memmove(copy.cells, copy.cells + drop, sizeof(ScreenCell) * size_t(copy.count - drop));
    copy.count -= drop;
    copy.lineStart -= drop;
    copy.cut = true;
    return true;
}

void Append(ScreenCopy& copy, ScreenCell cell) {
    if (!MakeRoom(copy)) {
        copy.cut = true;
        return;
    }
    copy.cells[copy.count++] = cell;
}

}  // namespace

void CopyClear(ScreenCopy& copy) {
    copy.count = 0;
    copy.lineStart = 0;
    copy.cut = false;
    CursorAtLineStart(copy.cursor);
}

void CopyStart(ScreenCopy& copy) {
    CopyClear(copy);
    copy.color = kTerminalDefaultColor;
}

void CopySetColor(ScreenCopy& copy, int color) { copy.color = color; }

void CopyPut(ScreenCopy& copy, uint8_t ch, int width) {
    Append(copy, ScreenCell{ch, int8_t(copy.color)});
    CursorAfterCharacter(copy.cursor, width);
}

void CopyNewLine(ScreenCopy& copy) {
    Append(copy, ScreenCell{'\n', kLineEnd});
    copy.lineStart = copy.count;
    CursorAtLineStart(copy.cursor);
}

EraseMove CopyEraseBack(ScreenCopy& copy, int width) {
    const EraseMove move = CursorEraseBack(copy.cursor, width);
    // A line longer than the copy holds lost its last characters, not these.
    if (move != EraseMove::kNone && copy.count - copy.lineStart > copy.cursor.lineLength) --copy.count;
    return move;
}

void CopyDrawn(ScreenCopy& copy, int width) {
    copy.cursor.lineLength = copy.count - copy.lineStart;
    CursorAfterRedraw(copy.cursor, width);
}
