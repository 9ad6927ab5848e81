// A value as the JSON reader hands it on, and how a message shows one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The most characters of one value the reader keeps: more than any value of
// the JSON form holds (slot 0 in hex, 1824 digits). Past it a value is only
// counted, so memory does not grow with it.
constexpr size_t kMostKeptCharacters = 4096;

// A string's characters (code points) or a number as written: the first
// `kept` of them and how many it has in all (`length`, more when cut). While
// all of them are ASCII (below 128) they are `ascii`, a byte each, and
// `characters` is null: most of a text comes in runs of such bytes, taken
// over whole. Otherwise they are `characters`.
struct JsonValue {
    const char* ascii;
    const char32_t* characters;
    size_t kept;
    uint64_t length;
};

// The character at `i` (below `kept`).
char32_t CharacterAt(const JsonValue& value, size_t i);

// Whether the value is exactly `word` (ASCII).
bool ValueIs(const JsonValue& value, const char* word);

// The UTF-8 of the characters kept.
std::string Utf8Of(const JsonValue& value);

// A text as a message shows it: whole up to 40 characters, otherwise its
// first 28, "..." and its length ("1234567890123456789012345678...
// (1000000 characters)"). `start` holds the text's first 40 characters at
// least (all of it when shorter); `characters` is how many it has in all.
std::string CutShown(const std::string& start, uint64_t characters);

// CutShown of a value.
std::string CutValue(const JsonValue& value);
