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
DecodedKey DecodeKey(const uint8_t* bytes, int count, bool final);
