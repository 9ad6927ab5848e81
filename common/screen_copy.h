// The console's copy of what it has drawn since the screen was last cleared:
// for each cell its byte (shown as its code page 437 glyph) and colour, the
// cursor, and the colour in force. It lets the console draw the whole screen
// again when the terminal has lost it (a stop and continue, a resize). Pure:
// no I/O; the console feeds it every cell and cursor move it writes.
#pragma once
#include <cstdint>

// Rows since the clear that are kept (older ones scroll out of the copy, as
// they scroll off the screen) and columns of a row that are kept.
constexpr int kCopyRows = 100;
constexpr int kCopyColumns = 256;

// The colour of a cell or in force: 0-15, or the terminal's own foreground.
constexpr int kTerminalDefaultColor = -1;

struct ScreenCell {
    uint8_t ch;
    int8_t color;
    bool written;  // false: blank since the clear, never written
};

struct ScreenCopy {
    ScreenCell cells[kCopyRows][kCopyColumns];
    int row;     // of the cursor, 0 being the first row kept
    int column;  // of the cursor; equal to the width when the last column was
                 // just written and the next character goes to the next row
    int color;   // in force: what the next character is written in
    int rowsInUse;  // rows from this one down have no written cell: only the
                    // rows in use are ever cleared or read, so the copy costs
                    // memory for the rows the screen uses, not for all it keeps
};

// How CopyEraseBack moved the cursor, so the console sends the same moves.
enum class EraseMove {
    kWithinRow,   // back one column, blank, back again
    kAtRightEdge, // the cursor stood past the last column (wrap pending): the last column blanked
    kFromRowBelow // the cursor stood at the start of a row: the last column of the row above blanked
};

// The whole screen blank, cursor at the top left; the colour stays.
void CopyClear(ScreenCopy& copy);
// Starts as a cleared screen in the terminal's own colour. The copy must be
// all zero before its first start (as a program-wide variable is).
void CopyStart(ScreenCopy& copy);
void CopySetColor(ScreenCopy& copy, int color);
// One character at the cursor, wrapping at `width` as the terminal does.
void CopyPut(ScreenCopy& copy, uint8_t ch, int width);
// CR LF: the start of the next row.
void CopyNewLine(ScreenCopy& copy);
// Blanks the character before the cursor, also across the start of a row.
EraseMove CopyEraseBack(ScreenCopy& copy, int width);
// After a resize to `width` columns: cells at or past it are dropped, and a
// cursor past the edge stands at it (wrap pending).
void CopyFit(ScreenCopy& copy, int width);
// The last row holding a written cell, or the cursor's row if it is lower.
int CopyLastRow(const ScreenCopy& copy);
// Cells of `row` up to its last written one (0 for a blank row).
int CopyRowLength(const ScreenCopy& copy, int row);
