// Where the cursor stands on its row on a screen that wraps at its right
// edge as a VT terminal does (and the console with its VT wrap): writing the
// last column leaves the cursor there, waiting to wrap, and only the next
// character starts the next row. Both platforms' terminal layers keep it, so
// that erasing back knows which moves the screen needs. Pure: no I/O.
#pragma once

struct TerminalCursor {
    int column;      // 0 to the width; the width: the last column was just written (wrap pending)
    int lineLength;  // characters written since the last line end or clear
};

// How an erase back moves the cursor, so each platform makes the same moves.
enum class EraseMove {
    kNone,         // nothing written on the line: nothing to erase
    kWithinRow,    // back one column, blank, back again
    kAtRightEdge,  // the cursor stood past the last column (wrap pending): the last column blanked
    kFromRowBelow  // the cursor stood at the start of a row: the last column of the row above blanked
};

// The start of a row: after a clear or a line end.
void CursorAtLineStart(TerminalCursor& cursor);
// One character written at `width` columns.
void CursorAfterCharacter(TerminalCursor& cursor, int width);
// Takes the character before the cursor away, also across the start of a row.
EraseMove CursorEraseBack(TerminalCursor& cursor, int width);
// The line drawn again from the start of a row at `width` columns: where its
// last character leaves the cursor.
void CursorAfterRedraw(TerminalCursor& cursor, int width);
