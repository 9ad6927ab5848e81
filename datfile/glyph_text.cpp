#include "glyph_text.h"

#include <cstdio>
#include <unordered_map>

#include "cp437.h"

namespace {

// Decodes one UTF-8 sequence at text[at]; returns its length (0 when the
// bytes there are no valid sequence) and sets codePoint.
size_t DecodeUtf8(const std::string& text, size_t at, uint32_t& codePoint) {
    const auto byte = [&](size_t i) { return uint8_t(text[i]); };
    const uint8_t first = byte(at);
    size_t count;
    uint32_t value;
    if (first < 0x80) {
        codePoint = first;
        return 1;
    } else if (first >= 0xC2 && first <= 0xDF) {
        count = 2;
        value = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        count = 3;
        value = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        count = 4;
        value = first & 0x07;
    } else {
        return 0;
    }
    if (at + count > text.size()) return 0;
    for (size_t i = 1; i < count; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        value = value << 6 | (byte(at + i) & 0x3F);
    }
    const bool overlong = (count == 3 && value < 0x800) || (count == 4 && value < 0x10000);
    if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    codePoint = value;
    return count;
}

// Every glyph's code point back to its byte (byte 0's blank is byte 32's).
std::unordered_map<uint32_t, uint8_t> MakeGlyphBytes() {
    std::unordered_map<uint32_t, uint8_t> glyphBytes;
    for (int b = 1; b < 256; ++b) {
        const std::string glyph = Cp437Glyph(uint8_t(b));
        uint32_t codePoint = 0;
        if (DecodeUtf8(glyph, 0, codePoint) == glyph.size()) glyphBytes.emplace(codePoint, uint8_t(b));
    }
    return glyphBytes;
}

const std::unordered_map<uint32_t, uint8_t> glyphBytes = MakeGlyphBytes();

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Escaped(uint8_t b) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", b);
    return escape;
}

}  // namespace

std::string GlyphsOf(const uint8_t* bytes, size_t count, bool zeroAsNul) {
    std::string text;
    text.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] == 0 && zeroAsNul) text += '\0';
        else text += Cp437Glyph(bytes[i]);
    }
    return text;
}

bool BytesOfText(const std::string& text, std::string& bytes, std::string& error) {
    bytes.clear();
    size_t at = 0;
    for (size_t character = 1; at < text.size(); ++character) {
        uint32_t codePoint = 0;
        const size_t length = DecodeUtf8(text, at, codePoint);
        if (length == 0) {
            error = "character " + std::to_string(character) + " is not valid UTF-8";
            return false;
        }
        at += length;
        if (codePoint < 0x20 || codePoint == 0x7F) {
            bytes += char(codePoint);
            continue;
        }
        const auto found = glyphBytes.find(codePoint);
        if (found == glyphBytes.end()) {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04X", unsigned(codePoint));
            error = "character " + std::to_string(character) + ", " + name + ", is not in code page 437";
            return false;
        }
        bytes += char(found->second);
    }
    return true;
}

std::string HexOf(const uint8_t* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

bool BytesOfHex(const std::string& hex, std::string& bytes) {
    bytes.clear();
    if (hex.size() % 2 != 0) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += char(high << 4 | low);
    }
    return true;
}

std::string TerminalSafe(const std::string& text) {
    std::string safe;
    size_t at = 0;
    while (at < text.size()) {
        uint32_t codePoint = 0;
        const size_t length = DecodeUtf8(text, at, codePoint);
        const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
        if (length == 0 || control) {
            safe += Escaped(uint8_t(text[at]));
            at += 1;
        } else {
            safe.append(text, at, length);
            at += length;
        }
    }
    return safe;
}
