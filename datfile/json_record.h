// The record being built from the JSON form, and the records built and not
// yet handed on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data_kind.h"
#include "json_value.h"

constexpr size_t kMostTexts = 12;  // a riddle's ten lines, clue and answer

struct RecordBuild {
    std::vector<uint8_t> slot;
    uint8_t behind[kMostTexts][256];  // the bytes behind each text, as given
    size_t behindCount[kMostTexts];
    int lengths[kMostTexts];  // a length byte above the capacity, -1 when not given
};

// Records whole, in the order of the file from slot 1, not yet handed on.
struct RecordBatch {
    std::vector<uint8_t> bytes;
    uint64_t offset = 0;  // where bytes[0] goes in the file
};

void StartRecord(RecordBuild& record, const KindLayout& layout);

// The code page 437 bytes of a string's characters into `field`: false with
// `problem` set when a character is not in the code page or the text is
// longer than the field.
bool PutText(RecordBuild& record, const TextField& field, const JsonValue& text, std::string& problem);

void PutNumber(RecordBuild& record, const NumberField& field, int32_t number);

// The bytes of a hex string (either case, even length), the first `capacity`
// of them into `bytes`, `count` how many it holds; false if it is none.
bool BytesOfHexValue(const JsonValue& hex, uint8_t* bytes, size_t capacity, size_t& count);

// Puts the bytes behind the texts and the length bytes into the slot; false
// with the text field at fault and `problem` set when bytes given behind a
// text do not fit behind it.
bool FinishRecord(RecordBuild& record, const KindLayout& layout, const TextField*& field, std::string& problem);
