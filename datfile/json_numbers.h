// The numbers of the JSON form: the range a whole number must lie in at its
// place, and the messages of a number that does not fit (made only then).
#pragma once
#include <cstdint>
#include <string>

#include "json_form_state.h"
#include "json_value.h"

// A record's numbers take 32 bits; a length byte lies above its field's
// capacity, up to 255.
struct NumberRange {
    int64_t low, high;
    bool lengthByte;
};

// The range of a number at `place`, where NumberHere holds.
NumberRange RangeHere(const FormPlace& place);

// Whether a number may stand there at all: a field of 255 has no length byte
// above it.
bool LengthByteHere(const FormPlace& place);

// "2147483648 is outside 32 bits (-2147483648 to 2147483647)": `shown`, a
// whole number within 64 bits as written, is not in `range`.
std::string OutsideText(const std::string& shown, const NumberRange& range);

// The message of a number that is no whole number within 64 bits (a
// fraction, an exponent, or too many digits).
std::string OtherNumberText(const JsonValue& written, bool whole, const NumberRange& range);
