// The two kinds of data file, told apart by name, and the fields of their
// slots as the editors' record headers lay them out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum DataKind { kNoKind, kLevelFile, kRiddleFile };

// A counted text in a slot: its length byte at `offset`, then `capacity`
// text bytes. `line` is the riddle line (0 to 9) or -1 for a named field.
struct TextField {
    const char* name;
    int line;
    size_t offset;
    int capacity;
};

// A 32-bit little-endian whole number in a slot.
struct NumberField {
    const char* name;
    size_t offset;
};

struct KindLayout {
    DataKind kind;
    const char* word;        // as in --kind and the JSON "kind"
    const char* fileWord;    // "level file"
    const char* recordWord;  // "program"
    size_t slotSize;
    std::vector<TextField> texts;  // in slot order
    std::vector<NumberField> numbers;
};

const KindLayout& LayoutOf(DataKind kind);

// "level" or "riddles"; kNoKind for any other word.
DataKind KindFromWord(const std::string& word);

// The kind a file's name tells: LEVEL1.DAT to LEVEL12.DAT or RIDDLES.DAT in
// any case, after the last / or \ of the path; kNoKind for other names.
DataKind KindFromName(const std::string& path);

// "name", or "lines[2]" for a riddle line: the field's place within a record.
std::string FieldKey(const TextField& field);

// How a file of `length` bytes divides into whole slots and a partial rest.
struct SlotCount {
    size_t wholeSlots;    // slot 0 included
    size_t records;       // whole slots after slot 0
    size_t trailingBytes; // the partial slot at the end, 0 when none
};
SlotCount CountSlots(DataKind kind, size_t length);

// The length of a field's text as shown: a length byte above the capacity
// stands for the whole field.
int ShownTextLength(const uint8_t* slot, const TextField& field);
