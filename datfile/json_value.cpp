/*
 * Compares a JSON string's kept start and turns it into UTF-8, whichever form holds it: code
 * points when `characters` is set, else the bytes in `ascii`. To shorten a value, CutValue limits
 * what Utf8Of encodes, and CutShown cuts that between characters.
 */
#include "json_value.h"

#include <cstring>

#include "cp437.h"

char32_t CharacterAt(const JsonValue& value, size_t i) {
    return value.characters != nullptr ? value.characters[i] : char32_t(uint8_t(value.ascii[i]));
}

bool ValueIs(const JsonValue& value, const char* word) {
    // `word` is ASCII and shorter than kMostKeptCharacters: a value equal to it is kept whole.
    const size_t size = std::strlen(word);
    // `length` counts the whole string, so a longer one with the same start does not match.
    return value.characters == nullptr && value.length == size && std::memcmp(value.ascii, word, size) == 0;
}

std::string Utf8Of(const JsonValue& value) {
    if (value.characters == nullptr) return std::string(value.ascii, value.kept);
    std::string text;
    for (size_t i = 0; i < value.kept; ++i) {
        char utf8[4];
        text.append(utf8, size_t(EncodeUtf8(value.characters[i], utf8)));
    }
    return text;
}

std::string CutShown(const std::string& start, uint64_t characters) {
    constexpr uint64_t kWhole = 40, kShown = 28;
    // 40 characters come back whole; 41 become the first 28 and "... (41 characters)".
    if (characters <= kWhole) return start;
    const auto* bytes = reinterpret_cast<const uint8_t*>(start.data());
    size_t at = 0;
    for (uint64_t taken = 0; taken < kShown && at < start.size(); ++taken) {
        uint32_t codePoint = 0;
        const int length = DecodeUtf8(bytes + at, start.size() - at, codePoint);
        at += length > 0 ? size_t(length) : 1;  // a stray byte is a character of its own
    }
    return start.substr(0, at) + "... (" + std::to_string(characters) + " characters)";
}

std::string CutValue(const JsonValue& value) {
    // Bounds the encoding work; `length` stays uncut, as CutShown decides by it and prints it.
    const JsonValue start = {value.ascii, value.characters, value.kept < 41 ? value.kept : 41, value.length};
    return CutShown(Utf8Of(start), value.length);
}
