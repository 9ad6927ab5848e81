// A data file as readable text: its kind and record count, then every record
// by number with its fields by name.
#pragma once
#include <cstdint>
#include <string>

#include "data_kind.h"

// The text `datfile show` prints for a file of `kind` holding `bytes`. Texts
// appear as their code page 437 glyphs in UTF-8; the bytes behind them do not.
std::string ShowText(DataKind kind, const std::string& bytes);

// One field of the record in `slot` as show prints it, without the indent:
// "name: Sentinel", "line 2: before you can use it?", "reward: 50".
std::string ShownField(const uint8_t* slot, const TextField& field);
std::string ShownField(const uint8_t* slot, const NumberField& field);
