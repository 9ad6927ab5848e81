// A streaming reader of JSON text (RFC 8259): it checks the grammar as the
// text comes and hands each value on as an event, holding no more than the
// value being read and the open arrays and objects. Events come in the order
// the values stand, each before anything behind it is looked at, so a
// handler that refuses a value stops the reading there.
#pragma once
#include <cstdint>
#include <string>

#include "json_text.h"

// What the reader hands on. Each returns false to stop the reading.
struct JsonEvents {
    virtual ~JsonEvents() = default;
    virtual bool Null() = 0;
    virtual bool Boolean(bool value) = 0;
    virtual bool Integer(int64_t value) = 0;        // a whole number without fraction or exponent
    virtual bool Unsigned(uint64_t value) = 0;      // one of those beyond int64_t's reach
    virtual bool OtherNumber(const std::string& written) = 0;  // any other number, as written
    virtual bool String(const std::string& value) = 0;
    virtual bool Key(const std::string& name) = 0;
    virtual bool StartObject() = 0;
    virtual bool EndObject() = 0;
    virtual bool StartArray() = 0;
    virtual bool EndArray() = 0;
    // The text is no JSON: `message` says where and why ("line 1, column 17:
    // syntax error while parsing value - unexpected '['; expected end of input").
    virtual bool SyntaxError(const std::string& message) = 0;
};

// Reads one JSON document from `text` and nothing after it but white space.
// False when it stopped early: a handler said so, the text is no JSON, or
// the text itself ended early (its `error`).
bool ReadJson(JsonText& text, JsonEvents& events);
