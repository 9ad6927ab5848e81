// The text of a JSON document as the JSON reader takes it: UTF-8, decoded
// from UTF-8 (a byte order mark skipped) or from UTF-16 LE or BE with its
// byte order mark, as it is read. Bytes that are no valid text in that
// encoding, the NUL character (which no JSON text holds) and a second byte
// order mark end the text there with `error` set ("byte 12: not UTF-8").
// UTF-8 is checked in place and handed on from the buffer it was read into.
#pragma once
#include <cstdint>
#include <streambuf>
#include <string>
#include <vector>

#include "json_form.h"

struct JsonText : std::streambuf {
    enum Encoding { kUnknown, kUtf8, kUtf16Le, kUtf16Be };

    explicit JsonText(const TextSource& source);

    const TextSource& source;
    std::string error;  // why the text ended early, or empty
    Encoding encoding = kUnknown;
    std::vector<char> raw;      // bytes read and not yet handed on: raw[rawStart, rawEnd)
    size_t rawStart = 0, rawEnd = 0;
    uint64_t rawOffset = 0;     // the offset in the input of raw[rawStart]
    bool sourceEnded = false;
    std::vector<char> decoded;  // UTF-16 decoded, what the reader gets next

    int_type underflow() override;

    // The next piece of the text, after all of the last one was taken;
    // false at its end (or where `error` ended it).
    bool NextChunk(const char*& begin, const char*& end);
};
