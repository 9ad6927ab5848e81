// The JSON that datfile's export writes for a file of `kind` holding
// `bytes`, as a string; a failed export ends the fuzzer with its message.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "json_form.h"

inline std::string ExportedJson(DataKind kind, const std::string& bytes) {
    char* text = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    FUZZ_CHECK(out != nullptr, "open_memstream failed");
    size_t taken = 0;
    std::string error;
    const bool read = ExportJson(
        kind,
        [&](char* buffer, size_t capacity, size_t& count, std::string&) {
            count = std::min(capacity, bytes.size() - taken);
            std::memcpy(buffer, bytes.data() + taken, count);
            taken += count;
            return true;
        },
        out, error);
    std::fclose(out);
    std::string json(text, length);
    std::free(text);
    FUZZ_CHECK(read, "export failed: %s", error.c_str());
    return json;
}
