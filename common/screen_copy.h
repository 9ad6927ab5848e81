// The terminal layer's copy of what it has drawn since the screen was last
// cleared, for a terminal that does not keep its screen (a stop and continue,
// a resize): each line's characters (bytes shown as their code page 437
// glyphs) with their colours, the line ends, the cursor, and the colour in
// force. Kept as written, not as rows of one width, so that it holds the
// screen of a window of any size and is drawn again at whatever width the
// window has then; the cursor always stands behind the last character, as
// the console writes only there. Pure: no I/O.
#pragma once
#include <cstdint>

#include "terminal_cursor.h"
#include "terminal_vt.h"

// Characters and line ends kept. When they do not fit, the oldest lines go
// (as they would scroll off a screen), and the copy notes that it was cut.
constexpr int kCopyCells = 16384;

// The colour of a cell or in force: 0-15, or the terminal's own foreground.
constexpr int kTerminalDefaultColor = kVtDefaultColor;
// A cell that is a line end, not a character.
constexpr int8_t kLineEnd = -2;

struct ScreenCell {
    uint8_t ch;
    int8_t color;  // kLineEnd for a line end
};

struct ScreenCopy {
    ScreenCell cells[kCopyCells];
    int count;              // cells in use, from the clear on
    int lineStart;          // the first cell of the cursor's line
    TerminalCursor cursor;  // where the terminal's cursor stands on its row
    int color;              // in force: what the next character is written in
    bool cut;               // lines were dropped to make room
};

// The whole screen blank, cursor at the top left; the colour stays.
void CopyClear(ScreenCopy& copy);
// Starts as a cleared screen in the terminal's own colour.
void CopyStart(ScreenCopy& copy);
void CopySetColor(ScreenCopy& copy, int color);
// One character at the cursor, on a screen `width` columns wide.
void CopyPut(ScreenCopy& copy, uint8_t ch, int width);
// CR LF: the start of the next row.
void CopyNewLine(ScreenCopy& copy);
// Takes the character before the cursor away (within its line).
EraseMove CopyEraseBack(ScreenCopy& copy, int width);
// The copy has been drawn again, cell by cell, at `width` columns: the
// cursor stands where the last line's characters leave it.
void CopyDrawn(ScreenCopy& copy, int width);
