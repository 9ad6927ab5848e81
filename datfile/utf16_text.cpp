/*
 * Turns UTF-16 units into UTF-8 bytes, one character at a time. The mark sets the byte order for
 * the whole text, and a fault found halfway drops what was converted and gives back the input
 * whole.
 */
#include "utf16_text.h"

#include <cstdint>

namespace {

// 0xE9 takes the two-byte form: C3, then A9.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

}  // namespace

std::string Utf8FromMarkedUtf16(const std::string& text) {
    if (text.size() < 2 || text.size() % 2 != 0) return text;
    const uint8_t first = uint8_t(text[0]), second = uint8_t(text[1]);
    const bool little = first == 0xFF && second == 0xFE;
    if (!little && !(first == 0xFE && second == 0xFF)) return text;
    auto unit = [&](size_t at) {
        const uint8_t a = uint8_t(text[at]), b = uint8_t(text[at + 1]);
        return little ? uint32_t(a | (b << 8)) : uint32_t((a << 8) | b);
    };
    std::string out;
    for (size_t at = 2; at < text.size(); at += 2) {
        uint32_t code = unit(at);
        // A low half met here has no high half before it, since the low half of a pair is stepped
        // over below.
        if (code >= 0xDC00 && code <= 0xDFFF) return text;
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (at + 2 >= text.size()) return text;
            const uint32_t low = unit(at + 2);
            if (low < 0xDC00 || low > 0xDFFF) return text;
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        }
        AppendUtf8(out, code);
    }
    return out;
}
