// The bytes a VT terminal takes for the console's operations: colours,
// clearing, line ends, erasing back and glyphs. Used where the output is a
// terminal or a stream (a pipe, a file) that a terminal will show. Pure: each
// writes into `out` (room for kVtLongest bytes) and returns the count.
#pragma once
#include <cstdint>

#include "terminal_cursor.h"

constexpr int kVtLongest = 32;

// The colour of later text: 0-15 in the PC palette's order, or
// kVtDefaultColor, the terminal's own foreground.
constexpr int kVtDefaultColor = -1;
int VtColor(int color, char* out);

// The whole screen blank, the cursor at the top left.
int VtClear(char* out);

// CR LF: the start of the next row.
int VtNewLine(char* out);

// The moves and the blank of one erase back at `width` columns.
int VtEraseBack(EraseMove move, int width, char* out);

// Bracketed paste on and off: while on, the terminal sends a paste between
// ESC [ 200 ~ and ESC [ 201 ~, so that it can be told from typing.
constexpr char kVtPasteOn[] = "\x1b[?2004h";
constexpr char kVtPasteOff[] = "\x1b[?2004l";

// The glyph of byte ch (its code page 437 character in UTF-8).
int VtGlyph(uint8_t ch, char* out);
