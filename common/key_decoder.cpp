#include "key_decoder.h"

#include "cp437.h"

namespace {

constexpr uint8_t kEscape = 27;
constexpr int kMaxSequence = 32;  // longer escape sequences are swallowed in pieces of this size

// PC extended codes (second result after 0).
constexpr uint8_t kF1 = 59;  // F1..F10 are 59..68
constexpr uint8_t kF11 = 133;
constexpr uint8_t kF12 = 134;
constexpr uint8_t kHome = 71;
constexpr uint8_t kUp = 72;
constexpr uint8_t kPgUp = 73;
constexpr uint8_t kLeft = 75;
constexpr uint8_t kRight = 77;
constexpr uint8_t kEnd = 79;
constexpr uint8_t kDown = 80;
constexpr uint8_t kPgDn = 81;
constexpr uint8_t kIns = 82;
constexpr uint8_t kDel = 83;

constexpr uint8_t kAltBackspace = 14;
constexpr uint8_t kShiftTab = 15;
constexpr uint8_t kAltEnter = 28;

// The bytes of an X10 mouse report after its ESC [ M: button, column, row.
constexpr int kX10ReportLength = 6;

constexpr DecodedKey Wait() { return DecodedKey{0, 0, {0, 0}, kNoPasteMark}; }
constexpr DecodedKey Swallow(int consumed) { return DecodedKey{consumed, 0, {0, 0}, kNoPasteMark}; }
constexpr DecodedKey Plain(int consumed, uint8_t key) { return DecodedKey{consumed, 1, {key, 0}, kNoPasteMark}; }
constexpr DecodedKey Extended(int consumed, uint8_t code) {
    return code == 0 ? Swallow(consumed) : DecodedKey{consumed, 2, {0, code}, kNoPasteMark};
}
constexpr DecodedKey Marker(int consumed, PasteMark mark) { return DecodedKey{consumed, 0, {0, 0}, mark}; }

// An incomplete sequence: wait for more, or at the end of input swallow what is there.
constexpr DecodedKey Incomplete(int count, bool final) { return final ? Swallow(count) : Wait(); }

// The key of a final byte shared by CSI and SS3 (arrows, Home, End); 0 if none.
uint8_t CursorKey(uint8_t finalByte) {
    switch (finalByte) {
        case 'A': return kUp;
        case 'B': return kDown;
        case 'C': return kRight;
        case 'D': return kLeft;
        case 'H': return kHome;
        case 'F': return kEnd;
        default: return 0;
    }
}

// rxvt's arrows with Shift (ESC [ a..d) or Ctrl (ESC O a..d); 0 if none.
uint8_t RxvtArrow(uint8_t finalByte) {
    switch (finalByte) {
        case 'a': return kUp;
        case 'b': return kDown;
        case 'c': return kRight;
        case 'd': return kLeft;
        default: return 0;
    }
}

// P Q R S: F1..F4; 0 if none.
uint8_t PfKey(uint8_t finalByte) {
    if (finalByte >= 'P' && finalByte <= 'S') return static_cast<uint8_t>(kF1 + (finalByte - 'P'));
    return 0;
}

// The key of "ESC [ N ~"; 0 if none.
uint8_t TildeKey(int n) {
    switch (n) {
        case 1: case 7: return kHome;
        case 2: return kIns;
        case 3: return kDel;
        case 4: case 8: return kEnd;
        case 5: return kPgUp;
        case 6: return kPgDn;
        case 11: case 12: case 13: case 14: case 15: return static_cast<uint8_t>(kF1 + (n - 11));  // F1..F5
        case 17: case 18: case 19: case 20: case 21: return static_cast<uint8_t>(kF1 + 5 + (n - 17));  // F6..F10
        case 23: return kF11;
        case 24: return kF12;
        default: return 0;
    }
}

// bytes[0..2) is ESC [.
DecodedKey DecodeCsi(const uint8_t* bytes, int count, bool final) {
    if (count < 3) return Incomplete(count, final);

    // An X10 mouse report: three raw bytes after the M, any of them >= 0x80.
    if (bytes[2] == 'M') return count >= kX10ReportLength ? Swallow(kX10ReportLength) : Incomplete(count, final);

    // Linux console function keys: ESC [ [ A..E.
    if (bytes[2] == '[') {
        if (count < 4) return Incomplete(count, final);
        uint8_t b = bytes[3];
        if (b >= 'A' && b <= 'E') return Extended(4, static_cast<uint8_t>(kF1 + (b - 'A')));
        if (b >= 0x40 && b <= 0x7E) return Swallow(4);
        return Swallow(3);  // broken: the byte decodes on its own
    }

    // The first parameter, if the parameter bytes are plain digits and separators.
    int firstParam = 0;
    bool inFirstParam = true;  // false once a ';' or ':' was seen
    bool keyLike = true;  // only digits, ';' and ':' so far, no intermediates
    for (int i = 2; i < count && i < kMaxSequence; ++i) {
        uint8_t b = bytes[i];
        if (b >= 0x30 && b <= 0x3F) {  // parameter byte
            if (b >= '0' && b <= '9') {
                if (inFirstParam && firstParam < 1000) firstParam = firstParam * 10 + (b - '0');
            } else if (b == ';' || b == ':') {
                inFirstParam = false;
            } else {
                keyLike = false;  // private markers such as '?' or '<'
            }
        } else if (b == '$' && keyLike && i > 2) {  // rxvt: a key with Shift
            return Extended(i + 1, TildeKey(firstParam));
        } else if (b >= 0x20 && b <= 0x2F) {  // intermediate byte
            keyLike = false;
        } else if (b >= 0x40 && b <= 0x7E) {  // final byte
            int consumed = i + 1;
            if (!keyLike) return Swallow(consumed);
            if (uint8_t key = CursorKey(b)) return Extended(consumed, key);
            if (i == 2) {
                if (uint8_t key = RxvtArrow(b)) return Extended(consumed, key);
            }
            if (b == '~' && inFirstParam && (firstParam == 200 || firstParam == 201))
                return Marker(consumed, firstParam == 200 ? kPasteBegins : kPasteEnds);
            // rxvt ends a key with Ctrl in ^, with Ctrl and Shift in @.
            if (b == '~' || b == '^' || b == '@') return Extended(consumed, TildeKey(firstParam));
            // ESC [ 1 ; 2 P: P..S only with a modifier, so that a plain ESC [ P or a
            // cursor position report (ESC [ 12 ; 40 R) is not taken for a key.
            if (firstParam == 1 && !inFirstParam) return Extended(consumed, PfKey(b));
            return Swallow(consumed);
        } else {
            return Swallow(i);  // a control byte or >= 0x80 breaks the sequence
        }
    }
    if (count >= kMaxSequence) return Swallow(kMaxSequence);
    return Incomplete(count, final);
}

uint8_t AltCode(uint8_t b);

// bytes[0..2) is ESC O. From a keyboard, ESC O that nothing completes in
// the wait is Alt-Shift-O, the same two-part key as Alt-o.
DecodedKey DecodeSs3(const uint8_t* bytes, int count, bool final, int burstLength) {
    if (count == 2 && final && burstLength >= 2) return Extended(2, AltCode('O'));
    for (int i = 2; i < count && i < kMaxSequence; ++i) {
        uint8_t b = bytes[i];
        if ((b >= '0' && b <= '9') || b == ';') continue;  // modifiers, as in ESC O 5 P
        if (b >= 0x40 && b <= 0x7E) {
            int consumed = i + 1;
            if (uint8_t key = CursorKey(b)) return Extended(consumed, key);
            if (uint8_t key = RxvtArrow(b)) return Extended(consumed, key);
            return Extended(consumed, PfKey(b));
        }
        return Swallow(i);  // broken
    }
    if (count >= kMaxSequence) return Swallow(kMaxSequence);
    return Incomplete(count, final);
}

DecodedKey DecodeCharacter(const uint8_t* bytes, int count, bool final);

// The PC Alt code of a letter or digit; 0 if it has none here. The letters
// follow the keyboard's rows: Q..P from 16, A..L from 30, Z..M from 44.
uint8_t AltCode(uint8_t b) {
    static const uint8_t kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                         49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    if (b >= 'a' && b <= 'z') return kLetters[b - 'a'];
    if (b >= 'A' && b <= 'Z') return kLetters[b - 'A'];
    if (b >= '1' && b <= '9') return static_cast<uint8_t>(120 + (b - '1'));
    if (b == '0') return 129;
    return 0;
}

// ESC and the byte behind it came in one burst from a keyboard: Alt and a key.
DecodedKey DecodeAltPair(const uint8_t* bytes, int count, bool final) {
    uint8_t b = bytes[1];
    if (b >= 0x80) {  // Alt and a character beyond ASCII: no PC code, taken whole
        DecodedKey character = DecodeCharacter(bytes + 1, count - 1, final);
        if (character.consumed == 0) return Wait();
        return Swallow(1 + character.consumed);
    }
    return Extended(2, AltCode(b));
}

// ESC and a control key in one burst: Alt and that key.
DecodedKey DecodeAltControl(uint8_t b) {
    if (b == 13 || b == 10) return Extended(2, kAltEnter);
    if (b == 127 || b == 8) return Extended(2, kAltBackspace);
    if (b == 9) return Extended(2, kShiftTab);
    return Swallow(2);
}

DecodedKey DecodeEscape(const uint8_t* bytes, int count, bool final, int burstLength) {
    if (count < 2) return final ? Plain(1, kEscape) : Wait();
    if (bytes[1] == '[') return DecodeCsi(bytes, count, final);
    if (bytes[1] == 'O') return DecodeSs3(bytes, count, final, burstLength);
    if (burstLength >= 2 && bytes[1] != kEscape) {
        // A printable byte in the same burst makes an Alt pair, and so does
        // a control byte.
        if (bytes[1] >= 0x20 && bytes[1] != 0x7F) return DecodeAltPair(bytes, count, final);
        return DecodeAltControl(bytes[1]);
    }
    // Alt and a key that sends a sequence: ESC ESC [ ... in one burst.
    if (burstLength >= 3 && bytes[1] == kEscape && (bytes[2] == '[' || bytes[2] == 'O')) {
        // Within the longest key, the first ESC counted.
        const int innerCount = count - 1 < kMaxSequence - 1 ? count - 1 : kMaxSequence - 1;
        DecodedKey key = DecodeEscape(bytes + 1, innerCount, final || innerCount == kMaxSequence - 1, burstLength - 1);
        if (key.consumed == 0) return Wait();
        key.consumed += 1;
        key.paste = kNoPasteMark;
        return key;
    }
    return Plain(1, kEscape);  // a lone Escape; the next byte decodes on its own
}

DecodedKey DecodeCharacter(const uint8_t* bytes, int count, bool final) {
    uint32_t cp = 0;
    const int length = DecodeUtf8(bytes, static_cast<size_t>(count), cp);
    if (length < 0) return Incomplete(count, final);
    if (length == 0) return Swallow(1);  // bad lead: the following byte decodes on its own
    int byte = Cp437FromCodePoint(cp);
    if (byte < 0) return Swallow(length);
    return Plain(length, static_cast<uint8_t>(byte));
}

}  // namespace

DecodedKey DecodeKey(const uint8_t* bytes, int count, bool final, int burstLength) {
    if (bytes == nullptr || count < 1) return Wait();
    uint8_t b = bytes[0];
    if (b == 0) return Swallow(1);
    // Enter: CR from a terminal in raw mode, LF from a pipe or from keys typed
    // before raw mode. (The console folds the LF of a CR LF pair into one Enter.)
    if (b == 13 || b == 10) return Plain(1, 13);
    if (b == 127 || b == 8) return Plain(1, 8);
    if (b == kEscape) return DecodeEscape(bytes, count, final, burstLength);
    if (b < 0x80) return Plain(1, b);  // other controls and printable ASCII
    return DecodeCharacter(bytes, count, final);
}
