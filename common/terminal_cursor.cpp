/*
 * Keeps the cursor's place by counting alone: a full row leaves the column at the width until the
 * next character wraps it, and lineLength bounds erasing.
 */
#include "terminal_cursor.h"

void CursorAtLineStart(TerminalCursor& cursor) {
    cursor.column = 0;
    cursor.lineLength = 0;
}

void CursorAfterCharacter(TerminalCursor& cursor, int width) {
    if (cursor.column >= width) cursor.column = 0;
    ++cursor.column;
    ++cursor.lineLength;
}

EraseMove CursorEraseBack(TerminalCursor& cursor, int width) {
    if (cursor.lineLength == 0) return EraseMove::kNone;
    --cursor.lineLength;
    if (cursor.column > width) cursor.column = width;  // the window narrowed meanwhile
    if (cursor.column > 0 && cursor.column < width) {
        --cursor.column;
        return EraseMove::kWithinRow;
    }
    // Column 0 here follows the erasing of a wrapped row's first character.
    const EraseMove move = cursor.column == 0 ? EraseMove::kFromRowBelow : EraseMove::kAtRightEdge;
    cursor.column = width - 1;
    return move;
}

void CursorAfterRedraw(TerminalCursor& cursor, int width) {
    // At width 80, 80 characters give column 80 (wrap pending), 81 give 1.
    cursor.column = cursor.lineLength == 0 ? 0 : (cursor.lineLength - 1) % width + 1;
}
