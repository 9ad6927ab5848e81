// JSON files in UTF-16, as Windows PowerShell's ">" writes them.
#pragma once
#include <string>

// Text that starts with a UTF-16 byte order mark (FF FE little-endian,
// FE FF big-endian) comes back as UTF-8 without the mark; any other text,
// and UTF-16 that is broken (an odd length, a lone surrogate), as it is.
std::string Utf8FromMarkedUtf16(const std::string& text);
