// A streaming reader of JSON text (RFC 8259): it checks the grammar as the
// text comes and hands each value on as an event, holding no more than the
// start of the value being read (JsonValue) and the open arrays and objects.
// Events come in the order the values stand, each before anything behind it
// is looked at. A handler that refuses a value stops the events there; the
// reader then reads the rest of the text for its syntax alone, when the
// handler asks for that, so a text that is no JSON is told as such.
#pragma once
#include <cstdint>
#include <string>

#include "json_text.h"
#include "json_value.h"

// What the reader hands on. Each returns false to refuse.
struct JsonEvents {
    virtual ~JsonEvents() = default;
    virtual bool Null() = 0;
    virtual bool Boolean(bool value) = 0;
    virtual bool Integer(int64_t value) = 0;    // a whole number without fraction or exponent
    virtual bool Unsigned(uint64_t value) = 0;  // one of those beyond int64_t's reach
    // Any other number, as written; `whole` when it has no fraction or
    // exponent (digits that no 64 bits hold).
    virtual bool OtherNumber(const JsonValue& written, bool whole) = 0;
    virtual bool String(const JsonValue& value) = 0;
    virtual bool Key(const JsonValue& name) = 0;
    virtual bool StartObject() = 0;
    virtual bool EndObject() = 0;
    virtual bool StartArray() = 0;
    virtual bool EndArray() = 0;
    // After a refusal: whether to read on to the end, for the syntax alone.
    virtual bool ReadOn() = 0;
    // The text is no JSON: `message` says where and why ("line 1, column 17:
    // syntax error while parsing value - unexpected '['; expected end of
    // input"), also after a refusal.
    virtual void SyntaxError(const std::string& message) = 0;
};

// Reads one JSON document from `text` and nothing after it but white space.
// False when it stopped early or a handler refused: the text is no JSON, it
// ended early (its `error`), or a handler said so. Past a refusal, nesting is
// followed only as deep as the reader holds (65536 levels); deeper, the
// reading ends there, the refusal standing.
bool ReadJson(JsonText& text, JsonEvents& events);
