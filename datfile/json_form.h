// Data files as JSON, both ways, without loss, one record at a time.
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
#include "json_streams.h"

// Writes the JSON form of the file of `kind` read from `source`, slot by
// slot. False with `error` set when the input cannot be read; it stops early
// when writing to `out` fails, which the caller finds in ferror(out).
bool ExportJson(DataKind kind, const ByteSource& source, std::FILE* out, std::string& error);

// Builds a file from its JSON form, or from JSON that gives only some plain
// fields (the rest are zero), reading the text as a stream (UTF-8, with or
// without a byte order mark, or UTF-16 with one) and giving each record to
// `sink` once it is checked, so memory does not grow with the records. `kind`
// comes in as the kind the target's name or --kind tells (kNoKind when
// neither does) and goes out as the kind built; with kNoKind, "kind" must come
// before the records. "records" must be there, with at most 32767 records
// (the most the editors reach). Records go to `sink` in batches of many.
// False with `error` set, one line naming the place ("records[3].name: 300
// characters, at most 255"; a value from the input cut to about 40
// characters), when the JSON does not fit; "not JSON: line 1, column 3: ..."
// where its syntax breaks, also when a value before was refused (the rest is
// read for that, unless `sink` failed); and "out of memory" when memory ran
// out. Memory does not grow with one value either. What went to `sink` is
// then to be thrown away.
bool ImportJson(const TextSource& source, DataKind& kind, const FileSink& sink, std::string& error);

// ImportJson on a text in memory, giving the file's bytes.
bool ImportJsonText(const std::string& json, DataKind& kind, std::string& bytes, std::string& error);
