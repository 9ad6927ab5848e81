// The terminal layer on Windows. Console key events become the bytes a VT
// terminal sends for the same keys, so the key decoder is shared. The screen
// operations are carried out with the console's own functions (text as
// UTF-16, colours as attributes, the cursor placed): a console host that
// counts the bytes of escape sequences as columns (wine's) then wraps every
// row at its edge. The console keeps its screen, so nothing is drawn again.
// The console's modes are put back at every end. Standard input that is a
// pipe or a file is read as bytes, and output that is not a console gets the
// bytes a VT terminal takes for the same operations.
#include "terminal.h"

#include <windows.h>

#include "file_ops.h"
#include "terminal_cursor.h"
#include "terminal_vt.h"

namespace {

HANDLE input = INVALID_HANDLE_VALUE;
HANDLE output = INVALID_HANDLE_VALUE;
bool inputIsConsole = false;
bool outputIsConsole = false;
DWORD savedInputMode = 0;
DWORD savedOutputMode = 0;
bool inputModeChanged = false;
bool outputModeChanged = false;

volatile LONG started = 0;
volatile LONG restored = 0;
volatile LONG breakSignalled = 0;
HANDLE wakeEvent = nullptr;   // set by the control handler: a wait for input ends
HANDLE mainThread = nullptr;  // whose blocking pipe read the control handler cancels

int width = 80;
TerminalCursor cursor;  // where the screen's cursor stands, for erasing back

// The bytes of the last key event, handed out once per call as many times as
// the event repeats the key.
uint8_t keyBytes[16];
int keyLength = 0;
int keyRepeats = 0;
wchar_t highSurrogate = 0;  // first half of a character outside the BMP

const char kDefaultForeground[] = "\x1b[39m";

// Colours as the console's attributes: the foreground bits are the PC colour
// number; the background and the rest stay as they were found.
WORD startAttributes = 0x07;
WORD textAttributes = 0x07;
bool attributesKnown = false;

bool ValidHandle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

void RefreshWidth() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    // Text wraps at the edge of the screen buffer.
    if (outputIsConsole && GetConsoleScreenBufferInfo(output, &info) && info.dwSize.X > 0) width = info.dwSize.X;
}

void KnowAttributes(HANDLE console) {
    if (attributesKnown) return;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(console, &info)) startAttributes = info.wAttributes;
    textAttributes = startAttributes;
    attributesKnown = true;
}

// Until a first write has gone through, a failed console call is tried again
// for a while: a console host on a loaded machine (wine's) may not have taken
// a program that has just started yet, which Windows' own never shows.
bool consoleAnswered = false;
constexpr int kWriteTries = 25;  // half a second for the first write
constexpr int kModeTries = 5;    // a tenth for a mode: NUL is a character device too
constexpr DWORD kStartRetryMs = 20;

bool TryAgainAtStart(int& tries, int limit) {
    if (consoleAnswered || ++tries >= limit) return false;
    Sleep(kStartRetryMs);
    return true;
}

uint16_t WriteWide(HANDLE console, const wchar_t* text, DWORD length) {
    int tries = 0;
    while (length > 0) {
        DWORD written = 0;
        if (!WriteConsoleW(console, text, length, &written, nullptr)) {
            if (TryAgainAtStart(tries, kWriteTries)) continue;
            return FailureCodeFor(int(GetLastError()), true);
        }
        consoleAnswered = true;
        if (written == 0) return FailureCodeFor(ERROR_WRITE_FAULT, true);
        text += written;
        length -= written;
    }
    return 0;
}

// UTF-8 text for a console, as UTF-16; a malformed character shows as U+FFFD.
uint16_t WriteConsoleText(HANDLE console, const char* bytes, int count) {
    static wchar_t wide[4096];
    while (count > 0) {
        // A piece that ends on a character's first byte, never inside one.
        int piece = count < 2048 ? count : 2048;
        while (piece < count && piece > 0 && (uint8_t(bytes[piece]) & 0xC0) == 0x80) --piece;
        if (piece == 0) piece = count < 2048 ? count : 2048;
        const int length = MultiByteToWideChar(CP_UTF8, 0, bytes, piece, wide, int(sizeof wide / sizeof wide[0]));
        if (uint16_t code = WriteWide(console, wide, DWORD(length > 0 ? length : 0)); code != 0) return code;
        bytes += piece;
        count -= piece;
    }
    return 0;
}

uint16_t WriteStream(HANDLE handle, const char* bytes, int count) {
    while (count > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes, DWORD(count), &written, nullptr)) return FailureCodeFor(int(GetLastError()), true);
        if (written == 0) return FailureCodeFor(ERROR_WRITE_FAULT, true);
        bytes += written;
        count -= int(written);
    }
    return 0;
}

void SetForeground(WORD foreground) {
    KnowAttributes(output);
    textAttributes = WORD((startAttributes & ~WORD(0x0F)) | foreground);
    SetConsoleTextAttribute(output, textAttributes);
}

// The cursor placed on the console's screen buffer; `place` gets the window,
// the buffer's size and the cursor, and moves the cursor. False when the
// console gives no information.
bool MoveCursor(void (*place)(const CONSOLE_SCREEN_BUFFER_INFO& info, COORD& cursor)) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output, &info)) return false;
    COORD at = info.dwCursorPosition;
    place(info, at);
    SetConsoleCursorPosition(output, at);
    return true;
}

SHORT Clamp(int value, int low, int high) { return SHORT(value < low ? low : value > high ? high : value); }

void ToLastColumn(const CONSOLE_SCREEN_BUFFER_INFO& info, COORD& at) {
    at.X = Clamp(width - 1, 0, info.dwSize.X - 1);
}

void OneRowUp(const CONSOLE_SCREEN_BUFFER_INFO& info, COORD& at) {
    at.Y = Clamp(at.Y - 1, info.srWindow.Top, info.srWindow.Bottom);
}

// The screen operations on a console (its own wrap: writing the last column
// of a row moves the cursor to the start of the next).
uint16_t ConsoleErase(EraseMove move) {
    if (move == EraseMove::kNone) return 0;
    if (move == EraseMove::kWithinRow) return WriteWide(output, L"\b \b", 3);
    // Across the edge of a row: the console moved the cursor to the next row
    // as the last column was written, so the last cell of the row above is
    // blanked in place (a backspace at the edge does not erase, and a space
    // written there would wrap again, or scroll on the bottom row).
    KnowAttributes(output);
    if (!MoveCursor(OneRowUp) || !MoveCursor(ToLastColumn)) return 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output, &info)) return 0;
    DWORD done = 0;
    FillConsoleOutputCharacterW(output, L' ', 1, info.dwCursorPosition, &done);
    FillConsoleOutputAttribute(output, textAttributes, 1, info.dwCursorPosition, &done);
    return 0;
}

void ConsoleClear() {
    KnowAttributes(output);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output, &info)) return;
    const SMALL_RECT window = info.srWindow;
    const COORD top = {0, window.Top};
    const DWORD cells = DWORD(window.Bottom - window.Top + 1) * DWORD(info.dwSize.X);
    DWORD done = 0;
    FillConsoleOutputCharacterW(output, L' ', cells, top, &done);
    FillConsoleOutputAttribute(output, textAttributes, cells, top, &done);
    const COORD home = {Clamp(window.Left, 0, info.dwSize.X - 1), window.Top};
    SetConsoleCursorPosition(output, home);
}

// Glyphs as UTF-8, for a console or a stream alike.
int GlyphText(const uint8_t* bytes, int count, char* text) {
    int length = 0;
    for (int i = 0; i < count; ++i) length += VtGlyph(bytes[i], text + length);
    return length;
}

// One operation's VT bytes to an output that is no console.
uint16_t StreamOperation(const char* bytes, int count) { return WriteStream(output, bytes, count); }

void RestoreSettings() {
    // Also runs on the control handler's thread: once only, whoever comes first.
    if (!started || InterlockedExchange(&restored, 1) != 0) return;
    if (outputIsConsole) {
        // The console's own colour back, by the console's own call: no
        // sequence goes to a console.
        SetForeground(startAttributes & 0x0F);
    } else {
        WriteStream(output, kDefaultForeground, int(sizeof kDefaultForeground - 1));
    }
    if (outputModeChanged) SetConsoleMode(output, savedOutputMode);
    if (inputModeChanged) SetConsoleMode(input, savedInputMode);
}

BOOL WINAPI OnControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            // The break key: noticed at the next key read or output.
            InterlockedExchange(&breakSignalled, 1);
            if (wakeEvent != nullptr) SetEvent(wakeEvent);
            if (mainThread != nullptr) CancelSynchronousIo(mainThread);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The console goes away: give it back and end, as on a hang-up.
            RestoreSettings();
            ExitProcess(event == CTRL_CLOSE_EVENT ? 129 : 143);
        default:
            return FALSE;
    }
}

// The sequence xterm sends for a key without a character, by the key's PC
// scan code: CSI X (SS3 X for F1-F4 without a modifier), or CSI n ~.
struct KeySequence {
    WORD scanCode;
    char finalByte;  // 0 for a CSI n ~ key
    int number;      // n of CSI n ~
    bool ss3;
};

constexpr KeySequence kKeySequences[] = {
    {59, 'P', 0, true},  {60, 'Q', 0, true},  {61, 'R', 0, true},  {62, 'S', 0, true},  // F1-F4
    {63, 0, 15, false},  {64, 0, 17, false},  {65, 0, 18, false},  {66, 0, 19, false},  // F5-F8
    {67, 0, 20, false},  {68, 0, 21, false},  {87, 0, 23, false},  {88, 0, 24, false},  // F9-F12
    {72, 'A', 0, false}, {80, 'B', 0, false}, {77, 'C', 0, false}, {75, 'D', 0, false},  // arrows
    {71, 'H', 0, false}, {79, 'F', 0, false},                                            // Home, End
    {82, 0, 2, false},   {83, 0, 3, false},   {73, 0, 5, false},   {81, 0, 6, false},    // Ins Del PgUp PgDn
};

// The bytes of a sequence with xterm's modifier parameter (1 + Shift 1 +
// Alt 2 + Ctrl 4) when one is held.
int EncodeKeySequence(const KeySequence& key, int modifiers, uint8_t* bytes) {
    const int parameter = 1 + modifiers;
    int n = 0;
    bytes[n++] = 0x1B;
    if (key.finalByte == 0) {
        bytes[n++] = '[';
        if (key.number >= 10) bytes[n++] = uint8_t('0' + key.number / 10);
        bytes[n++] = uint8_t('0' + key.number % 10);
        if (parameter > 1) {
            bytes[n++] = ';';
            bytes[n++] = uint8_t('0' + parameter);
        }
        bytes[n++] = '~';
        return n;
    }
    if (parameter > 1) {
        bytes[n++] = '[';
        bytes[n++] = '1';
        bytes[n++] = ';';
        bytes[n++] = uint8_t('0' + parameter);
    } else {
        bytes[n++] = key.ss3 ? 'O' : '[';
    }
    bytes[n++] = uint8_t(key.finalByte);
    return n;
}

// Key events without a character: the sequence xterm sends for the key,
// with the modifiers held. 0 for keys that send nothing.
int SequenceForScanCode(WORD scanCode, int modifiers, uint8_t* bytes) {
    if (scanCode == 1) {  // Esc, which some consoles report without its character
        bytes[0] = 0x1B;
        if ((modifiers & 2) == 0) return 1;
        bytes[1] = 0x1B;
        return 2;
    }
    for (const KeySequence& key : kKeySequences)
        if (key.scanCode == scanCode) return EncodeKeySequence(key, modifiers, bytes);
    return 0;
}

// The bytes a VT terminal sends for one key event, into keyBytes; 0 when the
// event sends nothing (a key released, a modifier alone, half a character).
int TranslateKey(const KEY_EVENT_RECORD& key) {
    const wchar_t unit = key.uChar.UnicodeChar;
    const DWORD state = key.dwControlKeyState;
    if (!key.bKeyDown) {
        // A character typed as Alt and keypad digits comes with Alt's release.
        if (key.wVirtualKeyCode != VK_MENU || unit == 0) return 0;
    }
    const bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0 && key.bKeyDown;
    const bool ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    const bool shift = (state & SHIFT_PRESSED) != 0;
    if (unit == 0) {
        highSurrogate = 0;
        return SequenceForScanCode(key.wVirtualScanCode, (shift ? 1 : 0) | (alt ? 2 : 0) | (ctrl ? 4 : 0), keyBytes);
    }
    wchar_t units[2] = {unit, 0};
    int unitCount = 1;
    if (unit >= 0xD800 && unit < 0xDC00) {
        highSurrogate = unit;
        return 0;
    }
    if (unit >= 0xDC00 && unit < 0xE000) {
        if (highSurrogate == 0) return 0;
        units[0] = highSurrogate;
        units[1] = unit;
        unitCount = 2;
    }
    highSurrogate = 0;
    // Ctrl and Alt together with a printable character is AltGr: the
    // character is what was meant. Alt alone puts ESC before the key.
    const bool altGr = alt && ctrl && unit >= 0x20;
    int n = 0;
    if (alt && !altGr) keyBytes[n++] = 0x1B;
    const int length = WideCharToMultiByte(CP_UTF8, 0, units, unitCount, reinterpret_cast<char*>(keyBytes + n),
                                           int(sizeof keyBytes) - n, nullptr, nullptr);
    return length > 0 ? n + length : 0;
}

int HandOutKey(uint8_t* buffer, int capacity) {
    if (keyLength > capacity) return 0;  // no room yet: the caller decodes and comes back
    for (int i = 0; i < keyLength; ++i) buffer[i] = keyBytes[i];
    --keyRepeats;
    return keyLength;
}

// Milliseconds left until deadline (INFINITE for no deadline).
DWORD Remaining(ULONGLONG deadline) {
    if (deadline == ULONGLONG(-1)) return INFINITE;
    ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : DWORD(deadline - now);
}

int ReadConsoleKeys(uint8_t* buffer, int capacity, int timeoutMs) {
    if (keyRepeats > 0) return HandOutKey(buffer, capacity);
    const ULONGLONG deadline = timeoutMs < 0 ? ULONGLONG(-1) : GetTickCount64() + ULONGLONG(timeoutMs);
    for (;;) {
        if (breakSignalled) return 0;
        HANDLE handles[2] = {input, wakeEvent};
        DWORD woken = WaitForMultipleObjects(wakeEvent != nullptr ? 2 : 1, handles, FALSE, Remaining(deadline));
        if (woken == WAIT_TIMEOUT || woken == WAIT_OBJECT_0 + 1) return 0;
        if (woken != WAIT_OBJECT_0) return -1;
        INPUT_RECORD record;
        DWORD count = 0;
        if (!ReadConsoleInputW(input, &record, 1, &count)) return -1;
        if (count == 0) continue;
        if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
            if (record.Event.WindowBufferSizeEvent.dwSize.X > 0) width = record.Event.WindowBufferSizeEvent.dwSize.X;
            continue;
        }
        if (record.EventType != KEY_EVENT) continue;
        keyLength = TranslateKey(record.Event.KeyEvent);
        if (keyLength == 0) continue;
        keyRepeats = record.Event.KeyEvent.wRepeatCount > 0 ? record.Event.KeyEvent.wRepeatCount : 1;
        return HandOutKey(buffer, capacity);
    }
}

// Standard input that is no console: its bytes as they come.
int ReadStream(uint8_t* buffer, int capacity, int timeoutMs) {
    if (!ValidHandle(input)) return -1;
    if (GetFileType(input) == FILE_TYPE_PIPE && timeoutMs >= 0) {
        // A pipe cannot be waited on: look into it until the time is up,
        // waking for the break key.
        const ULONGLONG deadline = GetTickCount64() + ULONGLONG(timeoutMs);
        for (;;) {
            if (breakSignalled) return 0;
            DWORD available = 0;
            if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
                if (GetLastError() == ERROR_BROKEN_PIPE) return -1;  // written and closed: the end
                // A pipe that cannot be looked into (wine's for a Unix pipe):
                // nothing is known to wait now; a wait with time is a read.
                if (timeoutMs == 0) return 0;
                break;
            }
            if (available > 0) {
                if (available < DWORD(capacity)) capacity = int(available);
                break;
            }
            DWORD left = Remaining(deadline);
            if (left == 0) return 0;
            if (wakeEvent != nullptr) WaitForSingleObject(wakeEvent, left < 10 ? left : 10);
            else Sleep(left < 10 ? left : 10);
        }
    }
    DWORD count = 0;
    if (!ReadFile(input, buffer, DWORD(capacity), &count, nullptr)) {
        return GetLastError() == ERROR_OPERATION_ABORTED ? 0 : -1;  // aborted by the break key
    }
    return count > 0 ? int(count) : -1;
}

// Whether the handle is a console, and its mode: a character device (what a
// console is) that gives no mode at the start is asked again for a while.
bool ConsoleModeOf(HANDLE handle, DWORD& mode) {
    if (!ValidHandle(handle)) return false;
    int tries = 0;
    while (!GetConsoleMode(handle, &mode)) {
        if (GetFileType(handle) != FILE_TYPE_CHAR || !TryAgainAtStart(tries, kModeTries)) return false;
    }
    return true;
}

}  // namespace

void TerminalStart() {
    input = GetStdHandle(STD_INPUT_HANDLE);
    output = GetStdHandle(STD_OUTPUT_HANDLE);
    wakeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    SetConsoleCtrlHandler(OnControl, TRUE);

    DWORD mode = 0;
    if (ConsoleModeOf(input, mode)) {
        inputIsConsole = true;
        savedInputMode = mode;
        // Keys one by one, unechoed; resizes reported. Ctrl-C stays the
        // console's, which tells the control handler (as it does Ctrl-Break):
        // a console on a terminal (wine 10's) puts no Ctrl-C key into the
        // input when it is not. The extended flags (quick edit, insert) stay
        // as they are.
        if (SetConsoleMode(input, ENABLE_WINDOW_INPUT | ENABLE_PROCESSED_INPUT)) inputModeChanged = true;
        // A console on a terminal (wine's) takes keys from it raw only once a
        // program waits for them: ask now, before anything is typed ahead.
        WaitForSingleObject(input, 0);
    }
    if (ConsoleModeOf(output, mode)) {
        outputIsConsole = true;
        savedOutputMode = mode;
        // Line ends and backspaces as such, and text wrapping at the edge;
        // the console's VT processing is left as it is (nothing written to a
        // console is a sequence).
        const DWORD wanted = mode | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
        if (wanted != mode && SetConsoleMode(output, wanted)) outputModeChanged = true;
        KnowAttributes(output);
    }
    RefreshWidth();
    CursorAtLineStart(cursor);
    started = 1;
}

void TerminalRestore() { RestoreSettings(); }

bool TerminalInputIsKeyboard() {
    DWORD mode;
    HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    return ValidHandle(handle) && GetConsoleMode(handle, &mode) != 0;
}

int TerminalReadBytes(uint8_t* buffer, int capacity, int timeoutMs) {
    if (capacity <= 0) return 0;
    if (!started) input = GetStdHandle(STD_INPUT_HANDLE);
    if (inputIsConsole) return ReadConsoleKeys(buffer, capacity, timeoutMs);
    return ReadStream(buffer, capacity, timeoutMs);
}

uint16_t TerminalClearScreen() {
    CursorAtLineStart(cursor);
    if (outputIsConsole) {
        ConsoleClear();
        return 0;
    }
    char bytes[kVtLongest];
    return StreamOperation(bytes, VtClear(bytes));
}

uint16_t TerminalSetColor(int color) {
    if (outputIsConsole) {
        SetForeground(WORD(color & 0x0F));
        return 0;
    }
    char bytes[kVtLongest];
    return StreamOperation(bytes, VtColor(color, bytes));
}

uint16_t TerminalWriteGlyphs(const uint8_t* bytes, int count) {
    static char text[4096];
    constexpr int kPiece = int(sizeof text) / 3;  // a glyph takes at most 3 bytes
    while (count > 0) {
        const int piece = count < kPiece ? count : kPiece;
        const int length = GlyphText(bytes, piece, text);
        for (int i = 0; i < piece; ++i) CursorAfterCharacter(cursor, width);
        const uint16_t code =
            outputIsConsole ? WriteConsoleText(output, text, length) : StreamOperation(text, length);
        if (code != 0) return code;
        bytes += piece;
        count -= piece;
    }
    return 0;
}

uint16_t TerminalNewLine() {
    // A row written to the last column has moved the console's cursor to the
    // start of the next row already: a line end there would leave a blank row.
    const bool wrapped = cursor.column >= width;
    CursorAtLineStart(cursor);
    if (outputIsConsole) return wrapped ? 0 : WriteWide(output, L"\r\n", 2);
    char bytes[kVtLongest];
    return StreamOperation(bytes, VtNewLine(bytes));
}

uint16_t TerminalEraseBack() {
    const EraseMove move = CursorEraseBack(cursor, width);
    if (outputIsConsole) return ConsoleErase(move);
    char bytes[kVtLongest];
    return StreamOperation(bytes, VtEraseBack(move, width, bytes));
}

namespace {

uint16_t WriteToOutput(const char* bytes, int count) {
    if (started) return outputIsConsole ? WriteConsoleText(output, bytes, count) : WriteStream(output, bytes, count);
    // Without the console started: whatever standard output is now.
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    if (ValidHandle(handle) && GetConsoleMode(handle, &mode)) return WriteConsoleText(handle, bytes, count);
    return WriteStream(handle, bytes, count);
}

}  // namespace

uint16_t TerminalWriteAll(const char* bytes, int count) {
    if (count <= 0) return 0;
    const uint16_t code = WriteToOutput(bytes, count);
    // What an editor's session cannot show (a failure report among it)
    // still goes to the error stream, when there is one.
    if (code != 0 && started) {
        HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
        if (ValidHandle(errors) && errors != output) WriteStream(errors, bytes, count);
    }
    return code;
}

bool TerminalBreakSignalled() { return breakSignalled != 0; }
