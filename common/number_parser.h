// Parsing of one number token as typed at a number prompt.
#pragma once
#include <cstdint>

// token[0..length): optional "+" or "-", then decimal digits within the signed
// 32-bit range, or "$" and hex digits (either case) fitting 32 bits, taken as that
// bit pattern and negated (wrapping) after "-". Returns false for anything else.
bool ParseNumber(const char* token, int length, int32_t& value);
