// 32-bit signed whole numbers as stored in files: little-endian, two's
// complement, whatever the host's byte order.
#pragma once
#include <cstdint>

struct LittleEndian32 {
    uint8_t bytes[4];
};

inline int32_t GetInt32(const LittleEndian32& field) {
    uint32_t value = uint32_t(field.bytes[0]) | uint32_t(field.bytes[1]) << 8 |
                     uint32_t(field.bytes[2]) << 16 | uint32_t(field.bytes[3]) << 24;
    return int32_t(value);
}

inline void SetInt32(LittleEndian32& field, int32_t number) {
    uint32_t value = uint32_t(number);
    field.bytes[0] = uint8_t(value);
    field.bytes[1] = uint8_t(value >> 8);
    field.bytes[2] = uint8_t(value >> 16);
    field.bytes[3] = uint8_t(value >> 24);
}
