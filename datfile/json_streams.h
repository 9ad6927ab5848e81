// Where the bytes of the JSON form and of the files it stands for come from
// and where they go, for export, import and the JSON text itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Where bytes come from: up to `capacity` bytes into `buffer`, `count` of
// them, fewer only at the end (0 there). False with `error` set when reading
// failed.
using ByteSource = std::function<bool(char* buffer, size_t capacity, size_t& count, std::string& error)>;
using TextSource = ByteSource;

// Where the built file's bytes go: `count` bytes at `offset`. False to stop.
using FileSink = std::function<bool(uint64_t offset, const uint8_t* bytes, size_t count, std::string& error)>;
