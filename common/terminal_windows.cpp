// The terminal layer on Windows. Console key events become the bytes a VT
// terminal sends for the same keys, so the key decoder is shared. Output to a
// console is written as UTF-16 text, and the few escape sequences the console
// layer sends (colours, clear screen, cursor moves) are carried out with the
// console's own functions: a console host that counts the bytes of escape
// sequences as columns (wine's) then wraps every row at its edge. The
// console's modes are put back at every end. Standard input that is a pipe or
// a file is read as bytes, and output that is not a console gets the bytes
// as they are.
#include "terminal.h"

#include <windows.h>

#include "file_ops.h"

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

// The bytes of the last key event, handed out once per call as many times as
// the event repeats the key.
uint8_t keyBytes[16];
int keyLength = 0;
int keyRepeats = 0;
wchar_t highSurrogate = 0;  // first half of a character outside the BMP

const char kDefaultForeground[] = "\x1b[39m";

bool ValidHandle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

void RefreshWidth() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    // Text wraps at the edge of the screen buffer.
    if (outputIsConsole && GetConsoleScreenBufferInfo(output, &info) && info.dwSize.X > 0) width = info.dwSize.X;
}

int EncodeUtf8(uint32_t codePoint, uint8_t* bytes) {
    if (codePoint < 0x80) {
        bytes[0] = uint8_t(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        bytes[0] = uint8_t(0xC0 | (codePoint >> 6));
        bytes[1] = uint8_t(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        bytes[0] = uint8_t(0xE0 | (codePoint >> 12));
        bytes[1] = uint8_t(0x80 | ((codePoint >> 6) & 0x3F));
        bytes[2] = uint8_t(0x80 | (codePoint & 0x3F));
        return 3;
    }
    bytes[0] = uint8_t(0xF0 | (codePoint >> 18));
    bytes[1] = uint8_t(0x80 | ((codePoint >> 12) & 0x3F));
    bytes[2] = uint8_t(0x80 | ((codePoint >> 6) & 0x3F));
    bytes[3] = uint8_t(0x80 | (codePoint & 0x3F));
    return 4;
}

// Decodes one UTF-8 character from bytes[0..count); a malformed one is
// U+FFFD for its first byte. Returns the bytes taken.
int DecodeUtf8(const uint8_t* bytes, int count, uint32_t& codePoint) {
    const uint8_t lead = bytes[0];
    int need;
    uint32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        codePoint = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        codePoint = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        codePoint = lead & 0x07u;
        minimum = 0x10000;
    } else {
        codePoint = 0xFFFD;
        return 1;
    }
    if (need >= count) {
        codePoint = 0xFFFD;
        return 1;
    }
    for (int k = 1; k <= need; ++k) {
        if ((bytes[k] & 0xC0) != 0x80) {
            codePoint = 0xFFFD;
            return 1;
        }
        codePoint = (codePoint << 6) | (bytes[k] & 0x3Fu);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint < 0xE000)) {
        codePoint = 0xFFFD;
        return 1;
    }
    return need + 1;
}

uint16_t WriteConsoleText(HANDLE console, const char* bytes, int count) {
    static wchar_t wide[4096];
    const uint8_t* next = reinterpret_cast<const uint8_t*>(bytes);
    const uint8_t* end = next + count;
    while (next < end) {
        DWORD length = 0;
        while (next < end && length + 2 <= sizeof wide / sizeof wide[0]) {
            uint32_t codePoint;
            next += DecodeUtf8(next, int(end - next), codePoint);
            if (codePoint >= 0x10000) {
                wide[length++] = wchar_t(0xD800 + ((codePoint - 0x10000) >> 10));
                wide[length++] = wchar_t(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
            } else {
                wide[length++] = wchar_t(codePoint);
            }
        }
        const wchar_t* pending = wide;
        while (length > 0) {
            DWORD written = 0;
            if (!WriteConsoleW(console, pending, length, &written, nullptr)) return FailureCodeFor(int(GetLastError()), true);
            if (written == 0) return FailureCodeFor(ERROR_WRITE_FAULT, true);
            pending += written;
            length -= written;
        }
    }
    return 0;
}

// Colours as the console's attributes: the foreground bits are the PC colour
// number; the background and the rest stay as they were found.
WORD startAttributes = 0x07;
WORD textAttributes = 0x07;
WORD foreground = 0x07;  // the colour chosen, before bold brightens it
bool bold = false;
bool attributesKnown = false;

void KnowAttributes(HANDLE console) {
    if (attributesKnown) return;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(console, &info)) startAttributes = info.wAttributes;
    textAttributes = startAttributes;
    foreground = startAttributes & 0x0F;
    attributesKnown = true;
}

// Parameters of a CSI sequence (between "ESC [" and its final byte); an
// empty one is 0. Returns how many, at most capacity.
int SequenceParameters(const char* bytes, int count, int* parameters, int capacity) {
    int n = 0;
    parameters[0] = 0;
    for (int i = 0; i < count; ++i) {
        if (bytes[i] == ';') {
            if (n + 1 < capacity) parameters[++n] = 0;
        } else if (bytes[i] >= '0' && bytes[i] <= '9' && parameters[n] < 10000) {
            parameters[n] = parameters[n] * 10 + (bytes[i] - '0');
        }
    }
    return n + 1;
}

void SelectGraphics(HANDLE console, const int* parameters, int count) {
    // The terminal's colour order to the PC's: blue and red, cyan and brown swap.
    static const WORD kPcOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int i = 0; i < count; ++i) {
        const int p = parameters[i];
        if (p == 0) {
            foreground = startAttributes & 0x0F;
            bold = false;
        } else if (p == 1) {
            bold = true;
        } else if (p == 22) {
            bold = false;
        } else if (p >= 30 && p <= 37) {
            foreground = kPcOrder[p - 30];
        } else if (p >= 90 && p <= 97) {
            foreground = WORD(kPcOrder[p - 90] | FOREGROUND_INTENSITY);
        } else if (p == 39) {
            foreground = startAttributes & 0x0F;
        }
    }
    const WORD shown = bold ? WORD(foreground | FOREGROUND_INTENSITY) : foreground;
    textAttributes = WORD((startAttributes & ~WORD(0x0F)) | shown);
    SetConsoleTextAttribute(console, textAttributes);
}

// Carries out the CSI sequence with the given parameter bytes and final
// byte. False for one it does not know, which is then written as it is.
bool CarryOutSequence(HANDLE console, const char* parameterBytes, int count, char finalByte) {
    int parameters[16];
    const int n = SequenceParameters(parameterBytes, count, parameters, 16);
    if (finalByte == 'm') {
        SelectGraphics(console, parameters, n);
        return true;
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (finalByte != 'H' && finalByte != 'J' && finalByte != 'A' && finalByte != 'G') return false;
    if (!GetConsoleScreenBufferInfo(console, &info)) return true;
    const SMALL_RECT window = info.srWindow;
    COORD cursor = info.dwCursorPosition;
    auto clamp = [](int value, int low, int high) { return SHORT(value < low ? low : value > high ? high : value); };
    const int first = parameters[0] > 0 ? parameters[0] : 1;
    switch (finalByte) {
        case 'H': {  // row;column within the window, from 1
            const int column = n > 1 && parameters[1] > 0 ? parameters[1] : 1;
            cursor.Y = clamp(window.Top + first - 1, window.Top, window.Bottom);
            cursor.X = clamp(window.Left + column - 1, 0, info.dwSize.X - 1);
            break;
        }
        case 'A':  // up
            cursor.Y = clamp(cursor.Y - first, window.Top, window.Bottom);
            break;
        case 'G':  // column absolute; a wrap that is pending stays on its row
            cursor.X = clamp(first - 1, 0, info.dwSize.X - 1);
            break;
        case 'J': {  // the whole window blank; the cursor stays
            if (parameters[0] != 2) return false;
            const COORD top = {0, window.Top};
            const DWORD cells = DWORD(window.Bottom - window.Top + 1) * DWORD(info.dwSize.X);
            DWORD done = 0;
            FillConsoleOutputCharacterW(console, L' ', cells, top, &done);
            FillConsoleOutputAttribute(console, textAttributes, cells, top, &done);
            return true;
        }
    }
    SetConsoleCursorPosition(console, cursor);
    return true;
}

// Text for a console: plain runs as text, the escape sequences carried out.
uint16_t WriteConsoleOutput(HANDLE console, const char* bytes, int count) {
    KnowAttributes(console);
    int start = 0;  // of the text not yet written
    int i = 0;
    while (i < count) {
        if (bytes[i] != '\x1b' || i + 1 >= count || bytes[i + 1] != '[') {
            ++i;
            continue;
        }
        int end = i + 2;
        while (end < count && bytes[end] >= 0x20 && bytes[end] <= 0x3F) ++end;
        if (end >= count || bytes[end] < 0x40 || bytes[end] > 0x7E) {
            ++i;
            continue;
        }
        if (uint16_t code = WriteConsoleText(console, bytes + start, i - start); code != 0) return code;
        if (!CarryOutSequence(console, bytes + i + 2, end - i - 2, bytes[end])) {
            if (uint16_t code = WriteConsoleText(console, bytes + i, end + 1 - i); code != 0) return code;
        }
        i = end + 1;
        start = i;
    }
    return WriteConsoleText(console, bytes + start, count - start);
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

void RestoreSettings() {
    // Also runs on the control handler's thread: once only, whoever comes first.
    if (!started || InterlockedExchange(&restored, 1) != 0) return;
    TerminalWriteAll(kDefaultForeground, int(sizeof kDefaultForeground - 1));
    // The same once more as a sequence: a console host that draws on a
    // terminal (wine's) sets a colour there only with the next text, and
    // none may follow.
    if (outputIsConsole) WriteConsoleText(output, kDefaultForeground, int(sizeof kDefaultForeground - 1));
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

// Key events without a character: the sequence xterm sends for the key
// (by its PC scan code), with xterm's modifier parameter when Shift, Alt or
// Ctrl is held. 0 for keys that send nothing.
int SequenceForScanCode(WORD scanCode, int modifiers, uint8_t* bytes) {
    char finalByte = 0;  // CSI 1;m X and, unmodified, CSI X (or SS3 X for F1-F4)
    int tilde = 0;       // CSI n~ and CSI n;m~
    bool ss3 = false;
    switch (scanCode) {
        case 1:  // Esc, which some consoles report without its character
            bytes[0] = 0x1B;
            if (modifiers & 2) {
                bytes[1] = 0x1B;
                return 2;
            }
            return 1;
        case 59: finalByte = 'P'; ss3 = true; break;  // F1
        case 60: finalByte = 'Q'; ss3 = true; break;  // F2
        case 61: finalByte = 'R'; ss3 = true; break;  // F3
        case 62: finalByte = 'S'; ss3 = true; break;  // F4
        case 63: tilde = 15; break;                   // F5
        case 64: tilde = 17; break;                   // F6
        case 65: tilde = 18; break;                   // F7
        case 66: tilde = 19; break;                   // F8
        case 67: tilde = 20; break;                   // F9
        case 68: tilde = 21; break;                   // F10
        case 87: tilde = 23; break;                   // F11
        case 88: tilde = 24; break;                   // F12
        case 72: finalByte = 'A'; break;              // Up
        case 80: finalByte = 'B'; break;              // Down
        case 77: finalByte = 'C'; break;              // Right
        case 75: finalByte = 'D'; break;              // Left
        case 71: finalByte = 'H'; break;              // Home
        case 79: finalByte = 'F'; break;              // End
        case 82: tilde = 2; break;                    // Ins
        case 83: tilde = 3; break;                    // Del
        case 73: tilde = 5; break;                    // PgUp
        case 81: tilde = 6; break;                    // PgDn
        default: return 0;
    }
    const int parameter = 1 + modifiers;  // xterm: 1 + Shift 1 + Alt 2 + Ctrl 4
    int n = 0;
    bytes[n++] = 0x1B;
    if (tilde != 0) {
        bytes[n++] = '[';
        if (tilde >= 10) bytes[n++] = uint8_t('0' + tilde / 10);
        bytes[n++] = uint8_t('0' + tilde % 10);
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
        bytes[n++] = ss3 ? 'O' : '[';
    }
    bytes[n++] = uint8_t(finalByte);
    return n;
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
    uint32_t codePoint = unit;
    if (unit >= 0xD800 && unit < 0xDC00) {
        highSurrogate = unit;
        return 0;
    }
    if (unit >= 0xDC00 && unit < 0xE000) {
        if (highSurrogate == 0) return 0;
        codePoint = 0x10000 + ((uint32_t(highSurrogate) - 0xD800) << 10) + (uint32_t(unit) - 0xDC00);
    }
    highSurrogate = 0;
    // Ctrl and Alt together with a printable character is AltGr: the
    // character is what was meant. Alt alone puts ESC before the key.
    const bool altGr = alt && ctrl && codePoint >= 0x20;
    int n = 0;
    if (alt && !altGr) keyBytes[n++] = 0x1B;
    return n + EncodeUtf8(codePoint, keyBytes + n);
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

}  // namespace

void TerminalStart() {
    input = GetStdHandle(STD_INPUT_HANDLE);
    output = GetStdHandle(STD_OUTPUT_HANDLE);
    wakeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    SetConsoleCtrlHandler(OnControl, TRUE);

    DWORD mode = 0;
    if (ValidHandle(input) && GetConsoleMode(input, &mode)) {
        inputIsConsole = true;
        savedInputMode = mode;
        // Keys one by one, unechoed, Ctrl-C as a key; resizes reported. The
        // extended flags (quick edit, insert) stay as they are.
        if (SetConsoleMode(input, ENABLE_WINDOW_INPUT)) inputModeChanged = true;
        // A console on a terminal (wine's) takes keys from it raw only once a
        // program waits for them: ask now, before anything is typed ahead.
        WaitForSingleObject(input, 0);
    }
    if (ValidHandle(output) && GetConsoleMode(output, &mode)) {
        outputIsConsole = true;
        savedOutputMode = mode;
        // The wrap of a VT terminal: the cursor stays in the last column
        // until the next character, so a row of the full width followed by
        // a line end gives no blank row.
        const DWORD vt = mode | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
        if (SetConsoleMode(output, vt | DISABLE_NEWLINE_AUTO_RETURN) || SetConsoleMode(output, vt))
            outputModeChanged = true;
    }
    RefreshWidth();
    started = 1;
}

void TerminalRestore() { RestoreSettings(); }

int TerminalWidth() { return width; }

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

uint16_t TerminalWriteAll(const char* bytes, int count) {
    if (count <= 0) return 0;
    if (started) return outputIsConsole ? WriteConsoleOutput(output, bytes, count) : WriteStream(output, bytes, count);
    // Without the console started: whatever standard output is now.
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    if (ValidHandle(handle) && GetConsoleMode(handle, &mode)) return WriteConsoleOutput(handle, bytes, count);
    return WriteStream(handle, bytes, count);
}

bool TerminalBreakSignalled() { return breakSignalled != 0; }
