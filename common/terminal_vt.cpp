#include "terminal_vt.h"

#include <cstdio>
#include <cstring>

#include "cp437.h"

namespace {

int Copy(const char* text, char* out) {
    const int length = int(std::strlen(text));
    std::memcpy(out, text, size_t(length));
    return length;
}

int ColumnAbsolute(int oneBasedColumn, char* out) {
    return std::snprintf(out, kVtLongest, "\x1b[%dG", oneBasedColumn);
}

}  // namespace

int VtColor(int color, char* out) {
    // PC palette order to the terminal's: blue and red, cyan and brown swap.
    static const int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (color == kVtDefaultColor) return Copy("\x1b[39m", out);
    if (color & 8) return std::snprintf(out, kVtLongest, "\x1b[%dm", 90 + kAnsiOrder[color & 7]);
    // Normal intensity first: the Linux console shows 90-97 as bold, and
    // bold would otherwise brighten the dark colours that follow.
    return std::snprintf(out, kVtLongest, "\x1b[22;%dm", 30 + kAnsiOrder[color & 7]);
}

int VtClear(char* out) { return Copy("\x1b[H\x1b[2J", out); }

int VtNewLine(char* out) { return Copy("\r\n", out); }

int VtEraseBack(EraseMove move, int width, char* out) {
    switch (move) {
        case EraseMove::kNone: return 0;
        case EraseMove::kWithinRow: return Copy("\b \b", out);
        case EraseMove::kAtRightEdge:
        case EraseMove::kFromRowBelow: break;
    }
    // Column moves, not a backspace: at the edge a terminal's backspace does
    // not erase what the cursor shows.
    int length = move == EraseMove::kFromRowBelow ? Copy("\x1b[A", out) : 0;
    length += ColumnAbsolute(width, out + length);
    out[length++] = ' ';
    length += ColumnAbsolute(width, out + length);
    return length;
}

int VtGlyph(uint8_t ch, char* out) { return Copy(Cp437Glyph(ch), out); }
