// A data file as readable text: its kind and record count, then every record
// by number with its fields by name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "data_kind.h"

// "1 program", "3 programs": a count with its word, as the messages say it.
std::string Counted(size_t count, const std::string& word);

// The first line `datfile show` prints for a file of `kind` of `length` bytes.
std::string ShowHeading(DataKind kind, uint64_t length);

// The text of record `number` (from 1), whose slot holds `slot`. Texts appear
// as their code page 437 glyphs in UTF-8; the bytes behind them do not.
std::string ShowRecord(DataKind kind, uint64_t number, const uint8_t* slot);

// One field of the record in `slot` as show prints it, without the indent:
// "name: Sentinel", "line 2: before you can use it?", "reward: 50".
std::string ShownField(const uint8_t* slot, const TextField& field);
std::string ShownField(const uint8_t* slot, const NumberField& field);
