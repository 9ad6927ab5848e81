// Parsing of one number token as typed at a number prompt, and the one
// reader of hex digits.
#pragma once
#include <cstdint>

// token[0..length): optional "+" or "-", then decimal digits within the signed
// 32-bit range, or "$" and hex digits (either case) fitting 32 bits, taken as that
// bit pattern and negated (wrapping) after "-". Returns false for anything else.
bool ParseNumber(const char* token, int length, int32_t& value);

// The value of a hex digit (either case), or -1 for any other character.
// Inline, and usable at compile time: datfile reads megabytes of them.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
