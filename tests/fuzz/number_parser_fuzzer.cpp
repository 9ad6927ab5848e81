// ParseNumber on arbitrary tokens, against a reference reader written here.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "number_parser.h"

namespace {

int DigitValue(char c, int base) {
    int d = c >= '0' && c <= '9' ? c - '0'
          : c >= 'a' && c <= 'z' ? c - 'a' + 10
          : c >= 'A' && c <= 'Z' ? c - 'A' + 10
          : 99;
    return d < base ? d : -1;
}

// Optional sign, then decimal within int32, or "$" and hex within 32 bits
// taken as a bit pattern (negated modulo 2^32 after "-").
bool Reference(const char* token, size_t length, int32_t& value) {
    size_t i = 0;
    bool negative = false;
    if (i < length && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    int base = 10;
    if (i < length && token[i] == '$') {
        base = 16;
        ++i;
    }
    if (i == length) return false;
    const __int128 ceiling = __int128(1) << 40;  // far past any accepted magnitude
    __int128 magnitude = 0;
    for (; i < length; ++i) {
        int d = DigitValue(token[i], base);
        if (d < 0) return false;
        magnitude = magnitude * base + d;
        if (magnitude > ceiling) magnitude = ceiling;
    }
    if (base == 16) {
        if (magnitude > 0xFFFFFFFF) return false;
        __int128 bits = negative ? (__int128(1) << 32) - magnitude : magnitude;
        bits &= 0xFFFFFFFF;
        value = int32_t(bits >= 0x80000000 ? bits - (__int128(1) << 32) : bits);
        return true;
    }
    __int128 signedValue = negative ? -magnitude : magnitude;
    if (signedValue < INT32_MIN || signedValue > INT32_MAX) return false;
    value = int32_t(signedValue);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    // An exact-size copy: any read past the token is an ASan report.
    std::vector<char> token(data, data + size);
    int32_t expected = 0;
    bool expectOk = Reference(token.data(), size, expected);
    int32_t value = 12345;
    bool ok = ParseNumber(token.data(), int(size), value);
    FUZZ_CHECK(ok == expectOk, "ParseNumber %s a token the reference %s", ok ? "accepted" : "rejected",
               expectOk ? "accepts" : "rejects");
    if (ok) FUZZ_CHECK(value == expected, "value %d, expected %d", int(value), int(expected));
    return 0;
}
