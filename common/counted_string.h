// A text field of fixed capacity: one length byte, then `capacity` character
// bytes of which the first `length` are the text. The bytes behind the text
// carry no meaning and are kept as they lie.
#pragma once
#include <cstdint>

template <int capacity>
struct CountedString {
    static_assert(capacity >= 1 && capacity <= 255);
    uint8_t length;
    uint8_t text[capacity];
};

// The length to use when showing or copying a field: a length byte read from
// a file may exceed the field's capacity, and nothing outside the field is read.
template <int capacity>
inline int ShownLength(const CountedString<capacity>& field) {
    return field.length <= capacity ? field.length : capacity;
}
