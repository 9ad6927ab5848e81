#include "json_text.h"

#include <cstring>

#include "cp437.h"

namespace {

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
    if (second) text.problem = JsonTextFault(text.rawOffset, "a second byte order mark");
}

// The end of the whole UTF-8 characters from raw[rawStart]: before a lead
// byte at the end whose character has not all come yet. Nothing is decoded.
size_t WholeCharacters(const JsonText& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.raw.data());
    size_t end = text.rawEnd;
    if (text.sourceEnded) return end;
    for (size_t back = 1; back <= 3 && back <= end - text.rawStart; ++back) {
        const uint8_t b = bytes[end - back];
        if (b < 0x80) break;
        if (b < 0xC0) continue;
        const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        if (back < length) end -= back;
        break;
    }
    return end;
}

// Decodes whole UTF-16 characters from raw[rawStart] into `decoded`; a piece
// at the end waits for more bytes.
void DecodeUtf16(JsonText& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.raw.data());
    const bool little = text.encoding == JsonText::kUtf16Le;
    while (text.rawStart < text.rawEnd && text.problem.empty()) {
        const size_t available = text.rawEnd - text.rawStart;
        const uint8_t* at = bytes + text.rawStart;
        const auto unit = [&](size_t i) {
            return little ? uint32_t(at[i] | (at[i + 1] << 8)) : uint32_t((at[i] << 8) | at[i + 1]);
        };
        if (available < 2) {
            if (text.sourceEnded) text.problem = JsonTextFault(text.rawOffset, "the UTF-16 text ends in half a character");
            return;
        }
        uint32_t code = unit(0);
        size_t length = 2;
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (available < 4 && !text.sourceEnded) return;
            const uint32_t second = available >= 4 ? unit(2) : 0;
            if (second < 0xDC00 || second > 0xDFFF) {
                text.problem = JsonTextFault(text.rawOffset, "not UTF-16 (a lone surrogate)");
                return;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (second - 0xDC00);
            length = 4;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            text.problem = JsonTextFault(text.rawOffset, "not UTF-16 (a lone surrogate)");
            return;
        }
        if (code == 0) {
            text.problem = JsonTextFault(text.rawOffset, "a NUL character, which no JSON text holds");
            return;
        }
        char utf8[4];
        text.decoded.insert(text.decoded.end(), utf8, utf8 + EncodeUtf8(code, utf8));
        text.rawStart += length;
        text.rawOffset += length;
    }
}

// The next piece in `begin`, `end`; false when there is none yet.
bool TakePiece(JsonText& text, const char*& begin, const char*& end) {
    if (text.encoding == JsonText::kUtf8) {
        // Handed on in place: the reader takes all of it before the next call.
        const size_t start = text.rawStart, stop = WholeCharacters(text);
        if (stop == start) return false;
        text.chunk = begin = text.raw.data() + start;
        end = text.raw.data() + stop;
        text.chunkOffset = text.rawOffset;
        text.rawOffset += stop - start;
        text.rawStart = stop;
        return true;
    }
    DecodeUtf16(text);
    if (text.decoded.empty()) return false;
    begin = text.decoded.data();
    end = begin + text.decoded.size();
    return true;
}

}  // namespace

bool NextJsonChunk(JsonText& text, const char*& begin, const char*& end) {
    text.decoded.clear();
    while (text.error.empty()) {
        if (text.problem.empty() && !Fill(text)) return false;
        if (text.encoding == JsonText::kUnknown) TakeByteOrderMark(text);
        if (text.problem.empty() && TakePiece(text, begin, end)) return true;
        if (!text.problem.empty()) text.error = text.problem;
        else if (text.sourceEnded && text.rawStart >= text.rawEnd) return false;
    }
    return false;
}

uint64_t JsonTextOffset(const JsonText& text, const char* at) { return text.chunkOffset + uint64_t(at - text.chunk); }

std::string JsonTextFault(uint64_t offset, const char* problem) {
    return "byte " + std::to_string(offset) + ": " + problem;
}
