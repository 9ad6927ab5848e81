// Data files as JSON, both ways, without loss.
//
// {"kind": "level", "records": [ {plain fields, then "behind" and "length"
// when needed}, ... ], "slot0": hex, "trailing": hex}
//
// A record holds its texts as strings of code page 437 glyphs and its numbers
// as numbers. What only gives back the same bytes stays out of the way: the
// bytes behind a text ("behind", hex up to the last byte that is not zero), a
// length byte above its field's capacity ("length"), slot 0 ("slot0", hex up
// to its last byte that is not zero) and a partial slot at the end
// ("trailing", all its bytes). Each is there only when it holds anything.
#pragma once
#include <cstdio>
#include <string>

#include "data_kind.h"

// Writes the JSON form of a file of `kind` holding `bytes`. False when
// writing to `out` failed.
bool ExportJson(DataKind kind, const std::string& bytes, std::FILE* out);

// Builds the bytes of a file from its JSON form, or from JSON that gives only
// some plain fields (the rest are zero). `kind` comes in as the kind the
// target's name or --kind tells (kNoKind when neither does) and goes out as
// the kind built. False with `error` set, one line naming the place
// ("records[3].name: 300 characters, at most 255"), when the JSON does not fit.
bool ImportJson(const std::string& json, DataKind& kind, std::string& bytes, std::string& error);
