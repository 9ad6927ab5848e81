// The character set of the locale the program was started in, for a
// terminal that is not UTF-8. POSIX only: the Windows console takes UTF-16.
#pragma once
#include <cstdint>

// False when the terminal takes UTF-8: the locale is UTF-8, C or POSIX, or
// its set is unknown. Otherwise true, with codePoints[b] the Unicode
// character byte b of the set stands for on its own (0xFFFFFFFF for none),
// and `multibyte` telling whether the set spells some characters in more
// than one byte. Leaves the program's own locale as it was ("C").
bool LocaleCodePoints(uint32_t codePoints[256], bool& multibyte);

// Byte by byte, the Unicode character each byte of the set `codeset` (as
// iconv names it) stands for on its own, 0xFFFFFFFF for none; false when the
// C library knows no such set.
bool CodePointsOfSet(const char* codeset, uint32_t codePoints[256]);
