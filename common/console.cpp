#include "console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "key_decoder.h"
#include "line_editor.h"
#include "number_parser.h"
#include "recfile.h"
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

// Decoded key results waiting to be read, each with where it came from: typed,
// or text of a bracketed paste; the end of a paste is an entry of its own.
enum KeyOrigin : uint8_t { kTyped, kPasted, kPasteEnd };
struct QueuedKey {
    uint8_t key;
    KeyOrigin origin;
};
QueuedKey keyQueue[256];
int keyHead = 0;
int keyCount = 0;

// A paste is text, never commands: its keys go into line prompts only, and
// once a prompt has taken what it takes, the rest of the paste is dropped.
struct PasteState {
    bool decoding;  // the bytes being decoded lie inside a paste
    bool open;      // the key read last came from a paste whose end is not yet read
    bool dropping;  // the rest of that paste is dropped
};
PasteState paste = {};

// The paste markers followed byte by byte as the bytes are read, so that a
// Ctrl-C inside a paste is text and not the break key.
struct MarkerWatch {
    int matched;   // bytes of "ESC [ 2 0" matched, 5 with the 0 or 1 behind them
    bool begins;   // the marker being matched is a paste's beginning
    bool inPaste;  // the bytes read last lie inside a paste
};
MarkerWatch markerWatch = {};

void WatchMarkers(uint8_t b) {
    static const char kStart[] = "\x1b[20";
    MarkerWatch& w = markerWatch;
    if (w.matched < 4 && b == uint8_t(kStart[w.matched])) {
        ++w.matched;
    } else if (w.matched == 4 && (b == '0' || b == '1')) {
        w.begins = b == '0';
        w.matched = 5;
    } else {
        if (w.matched == 5 && b == '~') w.inPaste = w.begins;
        w.matched = b == 0x1b ? 1 : 0;
    }
}

LineEditor editor;

[[noreturn]] void Break() {
    rawCount = 0;
    keyCount = 0;
    // Written at once when the terminal takes it; skipped when the break
    // came as a signal while the output was stalled.
    TerminalWriteAll("^C\r\n", 4);
    TerminalRestore();
    std::exit(255);
}

// What every screen operation ends with: a failed output sets the failure
// code, and the break key as a signal (which cuts a wait for a stalled
// output short) ends the program.
void Shown(uint16_t code) {
    if (code != 0) SetIoFailure(code);
    if (TerminalBreakSignalled()) Break();
}

void EchoKey(uint8_t ch) { Shown(TerminalWriteGlyphs(&ch, 1)); }

void EraseKey() { Shown(TerminalEraseBack()); }

const LineEchoSink echoSink = {EchoKey, EraseKey};

// Reads what the keyboard has sent, waiting at most timeoutMs; notes the
// break key among the bytes. Returns the number of bytes read.
int ReadMoreInput(int timeoutMs) {
    if (inputEnded || rawCount == kInputCapacity) return 0;
    const int count = TerminalReadBytes(rawInput + rawCount, kInputCapacity - rawCount, timeoutMs);
    if (count < 0) {
        inputEnded = true;
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        WatchMarkers(rawInput[rawCount + i]);
        if (rawInput[rawCount + i] == 3 && !markerWatch.inPaste) breakSeen = true;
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

constexpr int kQueueCapacity = int(sizeof keyQueue / sizeof keyQueue[0]);

void Queue(uint8_t key, KeyOrigin origin) {
    keyQueue[(keyHead + keyCount) % kQueueCapacity] = QueuedKey{key, origin};
    ++keyCount;
}

void DecodeInput(bool final) {
    int start = 0;
    while (start < rawCount && keyCount + 2 <= kQueueCapacity) {
        // A pipe or file may end lines with CR LF: one Enter, and so may a
        // paste. From a keyboard, LF is Ctrl-J, an Enter of its own.
        if ((!keyboard || paste.decoding) && lastByteWasCr && rawInput[start] == '\n') {
            lastByteWasCr = false;
            ++start;
            continue;
        }
        DecodedKey key = DecodeKey(rawInput + start, rawCount - start, final, BurstLength(start));
        if (key.consumed == 0) break;
        lastByteWasCr = rawInput[start + key.consumed - 1] == '\r';
        start += key.consumed;
        if (key.paste == kPasteBegins) paste.decoding = true;
        if (key.paste == kPasteEnds && paste.decoding) {
            paste.decoding = false;
            Queue(0, kPasteEnd);
        }
        for (int i = 0; i < key.resultCount; ++i) Queue(key.results[i], paste.decoding ? kPasted : kTyped);
    }
    if (start > 0) {
        std::memmove(rawInput, rawInput + start, size_t(rawCount - start));
        std::memmove(burstStart, burstStart + start, size_t(rawCount - start));
        rawCount -= start;
    }
}

// A paste whose end never comes (a terminal cut off in the middle of one)
// must not turn what is typed later into pasted text: once the input has
// been quiet for kPasteQuietMs inside a paste, the paste has ended.
constexpr int kPasteQuietMs = 1000;

// Waits for input as ReadMoreInput does, but inside a paste at most
// kPasteQuietMs, and ends the paste when nothing came.
int AwaitInput(int timeoutMs) {
    if (!paste.decoding || (timeoutMs >= 0 && timeoutMs < kPasteQuietMs)) return ReadMoreInput(timeoutMs);
    const int count = ReadMoreInput(kPasteQuietMs);
    if (count == 0 && paste.decoding && rawCount == 0 && keyCount < kQueueCapacity) {
        paste.decoding = false;
        markerWatch.inPaste = false;
        Queue(0, kPasteEnd);
    }
    return count;
}

// Waits for the next queued entry.
QueuedKey TakeQueued() {
    bool final = false;
    for (;;) {
        CheckBreak();
        DecodeInput(final || inputEnded);
        if (keyCount > 0) {
            QueuedKey key = keyQueue[keyHead];
            keyHead = (keyHead + 1) % kQueueCapacity;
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
        AwaitInput(-1);
    }
}

// Notes what an entry says of the paste; false when it is no key to hand
// out (the end of a paste, or a key of a paste being dropped).
bool Usable(const QueuedKey& key) {
    if (key.origin == kPasteEnd) {
        paste.open = false;
        paste.dropping = false;
        return false;
    }
    if (key.origin == kPasted) {
        paste.open = true;
        return !paste.dropping;
    }
    return true;
}

// Waits for the next key, typed or pasted, that is not dropped.
QueuedKey NextKey() {
    for (;;) {
        const QueuedKey key = TakeQueued();
        if (Usable(key)) return key;
    }
}

// What is left of the paste read last is dropped, also as it comes.
void DropPaste() {
    if (paste.open) paste.dropping = true;
}

// Runs the line editor until Enter; the line is editor.buffer[0..length).
// A pasted key is text: its control keys other than the line end are
// dropped. True when a pasted line end ended the line.
bool EditLine() {
    LineEditStart(editor);
    for (;;) {
        const QueuedKey key = NextKey();
        const bool pasted = key.origin == kPasted;
        if (pasted && !editor.extendedPending && key.key != 0 && key.key != 13 && key.key < 32) continue;
        if (LineEditKey(editor, key.key, echoSink)) {
            NewLine();
            return pasted;
        }
    }
}

// Takes the entries at the front of the queue that are no typed key: a
// paste waiting where a key is asked for is dropped. True when it took any.
bool DropLeadingPaste() {
    bool took = false;
    while (keyCount > 0 && keyQueue[keyHead].origin != kTyped) {
        if (Usable(keyQueue[keyHead])) DropPaste();
        keyHead = (keyHead + 1) % kQueueCapacity;
        --keyCount;
        took = true;
    }
    return took;
}

}  // namespace

void StartConsole() {
    TerminalStart();
    keyboard = TerminalInputIsKeyboard();
    std::atexit(TerminalRestore);
}

void ClearScreen() {
    CheckBreak();
    Shown(TerminalClearScreen());
}

// Not an output: the colour goes out with the next one, where the break key
// is looked for.
void SetTextColor(int color) { Shown(TerminalSetColor(color & 15)); }

void WriteText(const char* text) {
    WriteBytes(reinterpret_cast<const uint8_t*>(text), int(std::strlen(text)));
}

void WriteBytes(const uint8_t* bytes, int count) {
    CheckBreak();
    Shown(TerminalWriteGlyphs(bytes, count));
}

void WriteChar(uint8_t ch) { WriteBytes(&ch, 1); }

void WriteNumber(int32_t number) {
    char digits[16];
    int length = std::snprintf(digits, sizeof digits, "%d", int(number));
    WriteBytes(reinterpret_cast<const uint8_t*>(digits), length);
}

void NewLine() {
    CheckBreak();
    Shown(TerminalNewLine());
}

bool KeyPressed() {
    do {
        CheckBreak();
        DecodeInput(inputEnded);
    } while (DropLeadingPaste());
    return keyCount > 0 || rawCount > 0 || inputEnded;
}

void WaitForKeyboard(int timeoutMs) {
    if (KeyPressed()) return;
    AwaitInput(timeoutMs);
}

uint8_t ReadKey() {
    for (;;) {
        const QueuedKey key = NextKey();
        if (key.origin == kTyped) return key.key;
        DropPaste();  // a paste is never a command key
    }
}

void ReadLineInto(uint8_t* text, uint8_t& length, int capacity) {
    ReadNextLineInto(text, length, capacity);
    DropPaste();
}

void ReadNextLineInto(uint8_t* text, uint8_t& length, int capacity) {
    EditLine();
    int count = editor.length < capacity ? editor.length : capacity;
    std::memcpy(text, editor.buffer, size_t(count));
    length = uint8_t(count);
}

int32_t ReadNumber() {
    int start;
    for (;;) {
        if (EditLine()) DropPaste();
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

void DropRestOfPaste() { DropPaste(); }

uint8_t UpperCase(uint8_t ch) { return ch >= 'a' && ch <= 'z' ? uint8_t(ch - 'a' + 'A') : ch; }

void EndProgram(int status) {
    TerminalRestore();
    std::exit(status);
}
