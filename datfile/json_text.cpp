#include "json_text.h"

#include <cstring>

#include "cp437.h"

namespace {

constexpr size_t kRawSize = 65536;

std::string At(uint64_t offset, const char* problem) { return "byte " + std::to_string(offset) + ": " + problem; }

// Keeps the bytes not yet handed on at the front of `raw` and reads behind
// them: at least 4 bytes (enough to tell the encoding) unless the source
// ends, then whatever one more read gives. False when reading failed.
bool Fill(JsonText& text) {
    if (text.rawStart > 0) {
        std::memmove(text.raw.data(), text.raw.data() + text.rawStart, text.rawEnd - text.rawStart);
        text.rawEnd -= text.rawStart;
        text.rawStart = 0;
    }
    bool once = false;
    while (!text.sourceEnded && text.rawEnd < text.raw.size() && (text.rawEnd < 4 || !once)) {
        size_t count = 0;
        if (!text.source(text.raw.data() + text.rawEnd, text.raw.size() - text.rawEnd, count, text.error)) {
            if (text.error.empty()) text.error = "the input cannot be read";
            return false;
        }
        if (count == 0) text.sourceEnded = true;
        text.rawEnd += count;
        once = true;
    }
    return true;
}

// Tells the encoding from the byte order mark at the start, skips the mark
// and refuses a second one.
void TakeByteOrderMark(JsonText& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.raw.data());
    const size_t have = text.rawEnd;
    const auto utf8Mark = [&](size_t at) {
        return have >= at + 3 && bytes[at] == 0xEF && bytes[at + 1] == 0xBB && bytes[at + 2] == 0xBF;
    };
    text.encoding = JsonText::kUtf8;
    if (utf8Mark(0)) text.rawStart = 3;
    else if (have >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) text.encoding = JsonText::kUtf16Le, text.rawStart = 2;
    else if (have >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) text.encoding = JsonText::kUtf16Be, text.rawStart = 2;
    text.rawOffset = text.rawStart;
    if (text.rawStart == 0) return;
    bool second = false;
    if (text.encoding == JsonText::kUtf8) second = utf8Mark(3);
    else if (have >= 4)
        second = text.encoding == JsonText::kUtf16Le ? bytes[2] == 0xFF && bytes[3] == 0xFE
                                                     : bytes[2] == 0xFE && bytes[3] == 0xFF;
    if (second) text.error = At(text.rawOffset, "a second byte order mark");
}

// The end of the valid UTF-8 from raw[rawStart]: up to the first bad byte
// (with `error` set) or a character whose bytes have not all come yet.
size_t CheckedUtf8(JsonText& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.raw.data());
    size_t at = text.rawStart;
    while (at < text.rawEnd) {
        const uint8_t b = bytes[at];
        if (b != 0 && b < 0x80) {
            ++at;
            continue;
        }
        uint32_t code = 0;
        const int length = b == 0 ? 1 : DecodeUtf8(bytes + at, text.rawEnd - at, code);
        if (length < 0 && !text.sourceEnded) break;
        if (b == 0) text.error = At(text.rawOffset + (at - text.rawStart), "a NUL character, which no JSON text holds");
        else if (length <= 0) text.error = At(text.rawOffset + (at - text.rawStart), "not UTF-8");
        if (!text.error.empty()) break;
        at += size_t(length);
    }
    return at;
}

// Decodes whole UTF-16 characters from raw[rawStart] into `decoded`; a piece
// at the end waits for more bytes.
void DecodeUtf16(JsonText& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.raw.data());
    const bool little = text.encoding == JsonText::kUtf16Le;
    while (text.rawStart < text.rawEnd && text.error.empty()) {
        const size_t available = text.rawEnd - text.rawStart;
        const uint8_t* at = bytes + text.rawStart;
        const auto unit = [&](size_t i) {
            return little ? uint32_t(at[i] | (at[i + 1] << 8)) : uint32_t((at[i] << 8) | at[i + 1]);
        };
        if (available < 2) {
            if (text.sourceEnded) text.error = At(text.rawOffset, "the UTF-16 text ends in half a character");
            return;
        }
        uint32_t code = unit(0);
        size_t length = 2;
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (available < 4 && !text.sourceEnded) return;
            const uint32_t second = available >= 4 ? unit(2) : 0;
            if (second < 0xDC00 || second > 0xDFFF) {
                text.error = At(text.rawOffset, "not UTF-16 (a lone surrogate)");
                return;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (second - 0xDC00);
            length = 4;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            text.error = At(text.rawOffset, "not UTF-16 (a lone surrogate)");
            return;
        }
        if (code == 0) {
            text.error = At(text.rawOffset, "a NUL character, which no JSON text holds");
            return;
        }
        char utf8[4];
        text.decoded.insert(text.decoded.end(), utf8, utf8 + EncodeUtf8(code, utf8));
        text.rawStart += length;
        text.rawOffset += length;
    }
}

}  // namespace

JsonText::JsonText(const TextSource& s) : source(s), raw(kRawSize) {}

JsonText::int_type JsonText::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    decoded.clear();
    while (error.empty()) {
        if (!Fill(*this)) return traits_type::eof();
        if (encoding == kUnknown) {
            TakeByteOrderMark(*this);
            if (!error.empty()) break;
        }
        if (encoding == kUtf8) {
            // Handed on in place: the reader takes all of it before the next call.
            const size_t start = rawStart, end = CheckedUtf8(*this);
            rawOffset += end - start;
            rawStart = end;
            if (end > start) {
                setg(raw.data() + start, raw.data() + start, raw.data() + end);
                return traits_type::to_int_type(*gptr());
            }
        } else {
            DecodeUtf16(*this);
            if (!decoded.empty()) {
                setg(decoded.data(), decoded.data(), decoded.data() + decoded.size());
                return traits_type::to_int_type(*gptr());
            }
        }
        if (sourceEnded && rawStart >= rawEnd) break;
        if (!error.empty()) break;
    }
    return traits_type::eof();
}

bool JsonText::NextChunk(const char*& begin, const char*& end) {
    setg(egptr(), egptr(), egptr());
    if (underflow() == traits_type::eof()) return false;
    begin = gptr();
    end = egptr();
    return true;
}
