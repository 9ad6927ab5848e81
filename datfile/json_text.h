// The text of a JSON document as the JSON reader takes it: UTF-8, handed on
// in place from the buffer it was read into (a byte order mark skipped), or
// decoded from UTF-16 LE or BE with its byte order mark. UTF-8 comes in
// whole characters but unchecked: the reader checks each character as it
// takes it, so it is decoded once. UTF-16 is checked here, and so is a second
// byte order mark. What ends the text early (such bytes, a failed read) sets
// `error` ("byte 12: not UTF-16 (a lone surrogate)") only once everything
// before it was taken, so the reader meets each fault where it stands.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "json_streams.h"

struct JsonText {
    enum Encoding { kUnknown, kUtf8, kUtf16Le, kUtf16Be };

    explicit JsonText(const TextSource& s) : source(s), raw(65536) {}

    const TextSource& source;
    std::string error;    // why the text ended early, once it ended there
    std::string problem;  // a fault found ahead of what was handed on
    Encoding encoding = kUnknown;
    std::vector<char> raw;  // bytes read and not yet handed on: raw[rawStart, rawEnd)
    size_t rawStart = 0, rawEnd = 0;
    uint64_t rawOffset = 0;  // the offset in the input of raw[rawStart]
    bool sourceEnded = false;
    std::vector<char> decoded;  // UTF-16 decoded, what the reader gets next
    const char* chunk = nullptr;  // the piece handed on last, and its offset (UTF-8)
    uint64_t chunkOffset = 0;
};

// The next piece of the text, after all of the last one was taken; false at
// its end, or where `error` ended it.
bool NextJsonChunk(JsonText& text, const char*& begin, const char*& end);

// The offset in the input of `at`, within the piece handed on last (UTF-8).
uint64_t JsonTextOffset(const JsonText& text, const char* at);

// "byte 12: not UTF-8".
std::string JsonTextFault(uint64_t offset, const char* problem);
