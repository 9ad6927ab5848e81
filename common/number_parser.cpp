/*
 * Reads a token in one pass, an optional sign and then hex digits after $ or decimal digits, and
 * stores value only on success, so a refused token leaves the caller's number untouched. Both
 * loops gather the magnitude in 64 bits and check it after each digit, so even a very long token
 * cannot overflow it.
 */
#include "number_parser.h"

bool ParseNumber(const char* token, int length, int32_t& value) {
    if (token == nullptr || length <= 0) return false;
    int i = 0;
    bool negative = false;
    if (token[i] == '+' || token[i] == '-') {
        negative = token[i] == '-';
        ++i;
    }

    if (i < length && token[i] == '$') {
        ++i;
        if (i >= length) return false;
        uint64_t magnitude = 0;  // never exceeds 0xFFFFFFFF * 16 + 15 before the check
        for (; i < length; ++i) {
            int digit = HexDigitValue(token[i]);
            if (digit < 0) return false;
            magnitude = magnitude * 16 + static_cast<uint64_t>(digit);
            if (magnitude > 0xFFFFFFFFu) return false;
        }
        uint32_t bits = static_cast<uint32_t>(magnitude);
        // -$1 becomes 0xFFFFFFFF, stored as -1, just as $FFFFFFFF is.
        if (negative) bits = 0u - bits;  // unsigned: wraps, no UB
        value = static_cast<int32_t>(bits);  // modular conversion (C++20)
        return true;
    }

    if (i >= length) return false;
    // The negative range reaches one further: -2147483648 passes, 2147483648 is refused.
    const uint64_t limit = negative ? 2147483648u : 2147483647u;
    uint64_t magnitude = 0;  // never exceeds 2147483648 * 10 + 9 before the check
    for (; i < length; ++i) {
        char c = token[i];
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
        if (magnitude > limit) return false;
    }
    int64_t signedValue = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    value = static_cast<int32_t>(signedValue);
    return true;
}
