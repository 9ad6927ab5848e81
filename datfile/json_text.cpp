#include "json_text.h"

#include <cstring>

namespace {

constexpr size_t kRawSize = 65536;

void PutUtf8(std::vector<char>& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xC0 | (code >> 6)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(char(0xE0 | (code >> 12)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (code >> 18)));
        out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
}

// The length of the UTF-8 sequence at `bytes` (of `available`), or 0 when it
// is no valid one; -1 when more bytes are needed to tell.
int Utf8Length(const uint8_t* bytes, size_t available) {
    const uint8_t lead = bytes[0];
    int length;
    uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return 0;
    if (lead == 0xE0) low = 0xA0;       // no overlong form
    if (lead == 0xED) high = 0x9F;      // no surrogate
    if (lead == 0xF0) low = 0x90;       // no overlong form
    if (lead == 0xF4) high = 0x8F;      // nothing past U+10FFFF
    for (int i = 1; i < length; ++i) {
        if (size_t(i) >= available) return -1;
        const uint8_t next = bytes[i];
        if (i == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return 0;
    }
    return length;
}

}  // namespace

JsonText::JsonText(const TextSource& s) : source(s), raw(kRawSize) {}

JsonText::int_type JsonText::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    decoded.clear();
    while (decoded.empty() && error.empty()) {
        // Keep the undecoded rest at the front, and fill up behind it.
        if (rawStart > 0) {
            std::memmove(raw.data(), raw.data() + rawStart, rawEnd - rawStart);
            rawEnd -= rawStart;
            rawStart = 0;
        }
        while (!sourceEnded && rawEnd < 4) {
            size_t count = 0;
            if (!source(raw.data() + rawEnd, raw.size() - rawEnd, count, error)) return traits_type::eof();
            if (count == 0) sourceEnded = true;
            rawEnd += count;
        }
        if (!sourceEnded && rawEnd < raw.size()) {
            size_t count = 0;
            if (!source(raw.data() + rawEnd, raw.size() - rawEnd, count, error)) return traits_type::eof();
            if (count == 0) sourceEnded = true;
            rawEnd += count;
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(raw.data());
        if (encoding == kUnknown) {
            const size_t have = rawEnd;
            if (have >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
                encoding = kUtf8;
                rawStart = 3;
            } else if (have >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
                encoding = kUtf16Le;
                rawStart = 2;
            } else if (have >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
                encoding = kUtf16Be;
                rawStart = 2;
            } else {
                encoding = kUtf8;
            }
            rawOffset = rawStart;
        }
        // Decode whole characters; a piece at the end waits for more bytes.
        while (rawStart < rawEnd && error.empty()) {
            const size_t available = rawEnd - rawStart;
            const uint8_t* at = bytes + rawStart;
            uint32_t code = 0;
            size_t length = 0;
            if (encoding == kUtf8) {
                const int found = Utf8Length(at, available);
                if (found < 0 && !sourceEnded) break;
                if (found <= 0) {
                    error = "byte " + std::to_string(rawOffset) + ": not UTF-8";
                    break;
                }
                length = size_t(found);
                code = at[0];
            } else {
                auto unit = [&](size_t i) {
                    return encoding == kUtf16Le ? uint32_t(at[i] | (at[i + 1] << 8)) : uint32_t((at[i] << 8) | at[i + 1]);
                };
                if (available < 2) {
                    if (!sourceEnded) break;
                    error = "byte " + std::to_string(rawOffset) + ": the UTF-16 text ends in half a character";
                    break;
                }
                code = unit(0);
                length = 2;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (available < 4 && !sourceEnded) break;
                    const uint32_t second = available >= 4 ? unit(2) : 0;
                    if (second < 0xDC00 || second > 0xDFFF) {
                        error = "byte " + std::to_string(rawOffset) + ": not UTF-16 (a lone surrogate)";
                        break;
                    }
                    code = 0x10000 + ((code - 0xD800) << 10) + (second - 0xDC00);
                    length = 4;
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    error = "byte " + std::to_string(rawOffset) + ": not UTF-16 (a lone surrogate)";
                    break;
                }
            }
            if (code == 0) {
                error = "byte " + std::to_string(rawOffset) + ": a NUL character, which no JSON text holds";
                break;
            }
            if (encoding == kUtf8) decoded.insert(decoded.end(), at, at + length);
            else PutUtf8(decoded, code);
            rawStart += length;
            rawOffset += length;
        }
        if (sourceEnded && rawStart >= rawEnd) break;
    }
    if (decoded.empty()) return traits_type::eof();
    setg(decoded.data(), decoded.data(), decoded.data() + decoded.size());
    return traits_type::to_int_type(*gptr());
}
