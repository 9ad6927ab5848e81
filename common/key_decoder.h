// Turns the bytes a terminal (or a pipe) sends into PC keyboard results.
// Pure: no I/O, so every sequence can be checked from a table.
#pragma once
#include <cstdint>

// What a bracketed paste's markers (ESC [ 200 ~ and ESC [ 201 ~) are.
enum PasteMark : int { kNoPasteMark = 0, kPasteBegins = 1, kPasteEnds = 2 };

struct DecodedKey {
    int consumed;        // bytes taken from the front of the input; 0 = wait for more bytes
    int resultCount;     // 0 (byte or sequence swallowed), 1 (plain key) or 2 (0 then extended code)
    uint8_t results[2];
    PasteMark paste;     // the bytes were a paste's marker (and no key)
};

// Decodes the first key in bytes[0..count). When `final` is false and the bytes
// may be the start of a longer sequence (a lone ESC, ESC [ 1, a UTF-8 lead byte),
// returns consumed 0 so the caller can wait briefly for the rest; with `final`
// true it always consumes at least one byte. count must be at least 1.
//
// burstLength: how many of the bytes, from the first, a keyboard sent in one
// burst (one read); 0 for input that is not a keyboard (a pipe, a file). A
// keyboard sends Alt and a key as ESC and that key in one burst: such a pair
// is one two-part key with the PC's Alt code (Alt-Q 16 ... Alt-P 25, Alt-A 30
// ... Alt-L 38, Alt-Z 44 ... Alt-M 50, Alt-1 ... Alt-0 120 ... 129), or no
// key for other printable characters. So is ESC and a control key in one
// burst (Alt-Backspace 14, Alt-Enter 28, ESC Tab the Linux console's
// Shift-Tab 15; no key for the rest), and ESC before a whole escape sequence
// is Alt and that key (the key alone). An ESC that ends its burst, or is
// followed by another ESC alone, is the Escape key; so is every ESC from a
// pipe that starts no escape sequence.
//
// Reports that a terminal sends unasked are swallowed whole: mouse reports
// (X10's ESC [ M and three bytes, SGR's and urxvt's CSI ... M), focus
// reports (ESC [ I, ESC [ O). rxvt's endings $ ^ @ (a key with Shift, Ctrl
// or both) give the key of the same sequence ending in ~. ESC O starts a function key
// sequence (SS3); from a keyboard, when nothing follows it in the wait (final),
// it is Alt-Shift-O (0, 24). Counting the burst further
// than 32 bytes (the longest key) changes nothing.
DecodedKey DecodeKey(const uint8_t* bytes, int count, bool final, int burstLength);
