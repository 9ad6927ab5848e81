// Turns the bytes a terminal (or a pipe) sends into PC keyboard results.
// Pure: no I/O, so every sequence can be checked from a table.
#pragma once
#include <cstdint>

struct DecodedKey {
    int consumed;        // bytes taken from the front of the input; 0 = wait for more bytes
    int resultCount;     // 0 (byte or sequence swallowed), 1 (plain key) or 2 (0 then extended code)
    uint8_t results[2];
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
// key for other printable characters. An ESC that ends its burst, or is
// followed by a control byte or another ESC, is the Escape key; so is every
// ESC from a pipe that starts no escape sequence. ESC O starts a function key
// sequence (SS3); from a keyboard, when nothing follows it in the wait (final),
// it is Alt-Shift-O (0, 24). Counting the burst further
// than 32 bytes (the longest key) changes nothing.
DecodedKey DecodeKey(const uint8_t* bytes, int count, bool final, int burstLength);
