#include "console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cp437.h"
#include "key_decoder.h"
#include "line_editor.h"
#include "number_parser.h"
#include "recfile.h"
#include "screen_copy.h"
#include "terminal.h"

namespace {

// How long the rest of an escape sequence may take to arrive after its ESC.
constexpr int kSequenceWaitMs = 50;

// A terminal hands a large burst (keys typed ahead, a paste) over in pieces:
// a pseudo-terminal holds several KiB more than one read returns. After a
// read of at least kLargeBurst bytes the rest gets kHandOverWaitMs to follow.
constexpr int kLargeBurst = 1024;
constexpr int kHandOverWaitMs = 20;

// Longest key the decoder takes in one piece.
constexpr int kLongestKey = 32;

// Bytes read from the keyboard and not yet decoded: room for everything a
// terminal holds, so that a break key behind keys typed ahead is seen.
constexpr int kInputCapacity = 65536;
uint8_t rawInput[kInputCapacity];
bool burstStart[kInputCapacity];  // the byte was the first of a read
int rawCount = 0;
bool inputEnded = false;
bool breakSeen = false;
bool handingOver = false;    // the last read was a large burst
bool keyboard = false;       // input from a terminal, not a pipe or a file
bool lastByteWasCr = false;  // from a pipe, an LF right after a CR is part of the same Enter

// Decoded key results waiting to be read.
uint8_t keyQueue[256];
int keyHead = 0;
int keyCount = 0;

// Output of the current operation, written out before it returns.
char output[8192];
int outputCount = 0;

// What is on the screen, kept from what was written: the cursor's column
// (screen.column) also tells where a line end or an erase has to go.
ScreenCopy screen;

LineEditor editor;

[[noreturn]] void Break() {
    rawCount = 0;
    keyCount = 0;
    outputCount = 0;
    // Written at once when the terminal takes it; skipped when the break
    // came as a signal while the output was stalled.
    TerminalWriteAll("^C\r\n", 4);
    TerminalRestore();
    std::exit(255);
}

void FlushOutput() {
    if (outputCount == 0) return;
    uint16_t code = TerminalWriteAll(output, outputCount);
    outputCount = 0;
    if (code != 0) SetIoFailure(code);
    // The break key as a signal cut a wait for a stalled output short.
    if (TerminalBreakSignalled()) Break();
}

void Emit(const char* bytes, int count) {
    if (outputCount + count > int(sizeof output)) FlushOutput();
    std::memcpy(output + outputCount, bytes, size_t(count));
    outputCount += count;
}

void EmitString(const char* text) { Emit(text, int(std::strlen(text))); }

// One byte of text, shown as its glyph; the cursor moves one column.
void PutGlyph(uint8_t ch) {
    EmitString(Cp437Glyph(ch));
    CopyPut(screen, ch, TerminalWidth());
}

void EmitColumnAbsolute(int oneBasedColumn) {
    char sequence[16];
    int length = std::snprintf(sequence, sizeof sequence, "\x1b[%dG", oneBasedColumn);
    Emit(sequence, length);
}

void EmitColor(int color) {
    // PC palette order to the terminal's: blue and red, cyan and brown swap.
    static const int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    char sequence[16];
    int length;
    if (color == kTerminalDefaultColor) {
        length = std::snprintf(sequence, sizeof sequence, "\x1b[39m");
    } else if (color & 8) {
        length = std::snprintf(sequence, sizeof sequence, "\x1b[%dm", 90 + kAnsiOrder[color & 7]);
    } else {
        // Normal intensity first: the Linux console shows 90-97 as bold, and
        // bold would otherwise brighten the dark colours that follow.
        length = std::snprintf(sequence, sizeof sequence, "\x1b[22;%dm", 30 + kAnsiOrder[color & 7]);
    }
    Emit(sequence, length);
}

// Removes the character before the cursor, also when it stands at the end of
// the row above or in the last column with a wrap pending.
void EraseBack() {
    int width = TerminalWidth();
    EraseMove move = CopyEraseBack(screen, width);
    if (move == EraseMove::kWithinRow) {
        EmitString("\b \b");
        return;
    }
    if (move == EraseMove::kFromRowBelow) EmitString("\x1b[A");
    EmitColumnAbsolute(width);
    EmitString(" ");
    EmitColumnAbsolute(width);
}

// Draws the screen again from the copy, after the terminal lost it: fitted
// to the window's width now, in the colours it was drawn in, and leaves the
// cursor and the colour in force as they were.
void DrawScreenAgain() {
    FlushOutput();
    const int width = TerminalWidth();
    CopyFit(screen, width);
    EmitString("\x1b[H\x1b[2J");
    const int lastRow = CopyLastRow(screen);
    int shownColor = kTerminalDefaultColor - 1;  // none sent yet
    for (int row = 0; row <= lastRow; ++row) {
        if (row > 0) EmitString("\r\n");
        const int length = CopyRowLength(screen, row);
        for (int column = 0; column < length; ++column) {
            const ScreenCell& cell = screen.cells[row][column];
            if (cell.written && cell.color != shownColor) {
                EmitColor(cell.color);
                shownColor = cell.color;
            }
            EmitString(cell.written ? Cp437Glyph(cell.ch) : " ");
        }
    }
    char sequence[16];
    if (lastRow > screen.row) {
        int length = std::snprintf(sequence, sizeof sequence, "\x1b[%dA", lastRow - screen.row);
        Emit(sequence, length);
    }
    if (screen.column >= width) {
        // Wrap pending: written again, the last column leaves the terminal
        // waiting to wrap, as it was.
        const ScreenCell blank = {' ', int8_t(screen.color), false};
        const ScreenCell& cell = width <= kCopyColumns ? screen.cells[screen.row][width - 1] : blank;
        EmitColumnAbsolute(width);
        if (cell.written) EmitColor(cell.color);
        EmitString(cell.written ? Cp437Glyph(cell.ch) : " ");
    } else {
        EmitColumnAbsolute(screen.column + 1);
    }
    EmitColor(screen.color);
    FlushOutput();
}

void EchoKey(uint8_t ch) {
    PutGlyph(ch);
    FlushOutput();
}

void EraseKey() {
    EraseBack();
    FlushOutput();
}

const LineEchoSink echoSink = {EchoKey, EraseKey};

// Reads what the keyboard has sent, waiting at most timeoutMs; notes the
// break key among the bytes. Returns the number of bytes read.
int ReadMoreInput(int timeoutMs) {
    if (inputEnded || rawCount == kInputCapacity) return 0;
    int count;
    while ((count = TerminalReadBytes(rawInput + rawCount, kInputCapacity - rawCount, timeoutMs)) == kTerminalRedraw)
        DrawScreenAgain();
    if (count < 0) {
        inputEnded = true;
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (rawInput[rawCount + i] == 3) breakSeen = true;
        burstStart[rawCount + i] = i == 0;
    }
    rawCount += count;
    handingOver = keyboard && count >= kLargeBurst;
    return count;
}

// Bytes from rawInput[start] on that came in the same read, counted as far
// as one key reaches; 0 for input that is not a keyboard.
int BurstLength(int start) {
    if (!keyboard) return 0;
    int length = 1;
    while (start + length < rawCount && length < kLongestKey && !burstStart[start + length]) ++length;
    return length;
}

// The break key is honoured at every key read and output, even when other
// keys were typed before it: everything the terminal holds is read first.
void CheckBreak() {
    while (ReadMoreInput(handingOver ? kHandOverWaitMs : 0) > 0) {
    }
    if (TerminalBreakSignalled()) breakSeen = true;
    if (breakSeen) Break();
}

void DecodeInput(bool final) {
    int start = 0;
    while (start < rawCount && keyCount + 2 <= int(sizeof keyQueue)) {
        // A pipe or file may end lines with CR LF: one Enter. From a
        // keyboard, LF is Ctrl-J, an Enter of its own.
        if (!keyboard && lastByteWasCr && rawInput[start] == '\n') {
            lastByteWasCr = false;
            ++start;
            continue;
        }
        DecodedKey key = DecodeKey(rawInput + start, rawCount - start, final, BurstLength(start));
        if (key.consumed == 0) break;
        lastByteWasCr = rawInput[start + key.consumed - 1] == '\r';
        start += key.consumed;
        for (int i = 0; i < key.resultCount; ++i) {
            keyQueue[(keyHead + keyCount) % int(sizeof keyQueue)] = key.results[i];
            ++keyCount;
        }
    }
    if (start > 0) {
        std::memmove(rawInput, rawInput + start, size_t(rawCount - start));
        std::memmove(burstStart, burstStart + start, size_t(rawCount - start));
        rawCount -= start;
    }
}

// Runs the line editor until Enter; the line is editor.buffer[0..length).
void EditLine() {
    LineEditStart(editor);
    while (!LineEditKey(editor, ReadKey(), echoSink)) {
    }
    NewLine();
}

}  // namespace

void StartConsole() {
    CopyStart(screen);
    TerminalStart();
    keyboard = TerminalInputIsKeyboard();
    std::atexit(TerminalRestore);
}

void ClearScreen() {
    CheckBreak();
    EmitString("\x1b[H\x1b[2J");
    CopyClear(screen);
    FlushOutput();
}

void SetTextColor(int color) {
    CheckBreak();
    color &= 15;
    EmitColor(color);
    CopySetColor(screen, color);
    FlushOutput();
}

void WriteText(const char* text) {
    WriteBytes(reinterpret_cast<const uint8_t*>(text), int(std::strlen(text)));
}

void WriteBytes(const uint8_t* bytes, int count) {
    CheckBreak();
    for (int i = 0; i < count; ++i) PutGlyph(bytes[i]);
    FlushOutput();
}

void WriteChar(uint8_t ch) { WriteBytes(&ch, 1); }

void WriteNumber(int32_t number) {
    char digits[16];
    int length = std::snprintf(digits, sizeof digits, "%d", int(number));
    WriteBytes(reinterpret_cast<const uint8_t*>(digits), length);
}

void NewLine() {
    CheckBreak();
    EmitString("\r\n");
    CopyNewLine(screen);
    FlushOutput();
}

bool KeyPressed() {
    CheckBreak();
    DecodeInput(inputEnded);
    return keyCount > 0 || rawCount > 0 || inputEnded;
}

void WaitForKeyboard(int timeoutMs) {
    if (KeyPressed()) return;
    ReadMoreInput(timeoutMs);
}

uint8_t ReadKey() {
    FlushOutput();
    bool final = false;
    for (;;) {
        CheckBreak();
        DecodeInput(final || inputEnded);
        if (keyCount > 0) {
            uint8_t key = keyQueue[keyHead];
            keyHead = (keyHead + 1) % int(sizeof keyQueue);
            --keyCount;
            return key;
        }
        if (inputEnded && rawCount == 0) {
            SetIoFailure(kShortRead);
            CheckIo("ReadKey");
        }
        if (rawCount > 0) {
            // The start of a sequence: give the rest a moment, then decide.
            if (ReadMoreInput(kSequenceWaitMs) == 0) final = true;
            continue;
        }
        final = false;
        ReadMoreInput(-1);
    }
}

void ReadLineInto(uint8_t* text, uint8_t& length, int capacity) {
    EditLine();
    int count = editor.length < capacity ? editor.length : capacity;
    std::memcpy(text, editor.buffer, size_t(count));
    length = uint8_t(count);
}

int32_t ReadNumber() {
    int start;
    for (;;) {
        EditLine();
        start = 0;
        while (start < editor.length && editor.buffer[start] <= ' ') ++start;
        if (start < editor.length) break;
    }
    int end = start;
    while (end < editor.length && editor.buffer[end] > ' ' && end - start < 32) ++end;
    int32_t value = 0;
    if (!ParseNumber(reinterpret_cast<const char*>(editor.buffer + start), end - start, value)) {
        SetIoFailure(kBadNumber);
        return 0;
    }
    return value;
}

uint8_t UpperCase(uint8_t ch) { return ch >= 'a' && ch <= 'z' ? uint8_t(ch - 'a' + 'A') : ch; }

void EndProgram(int status) {
    FlushOutput();
    TerminalRestore();
    std::exit(status);
}
