/*
 * Translates between code page bytes, Unicode and the terminal's own bytes. CharsetFromCodePoints
 * fills the tables once, inverting the byte-to-character map by a search for each glyph, so that
 * output in CharsetGlyph is a single lookup. CharsetTypedToUtf8 goes the other way through
 * codePoints. Both pass UTF-8 through while eightBit is false, so a zeroed Charset works without
 * being built.
 */
#include "charset.h"

#include <cstring>

#include "cp437.h"

namespace {

uint32_t GlyphCodePoint(uint8_t ch) {
    const char* glyph = Cp437Glyph(ch);
    uint32_t codePoint = kNoCodePoint;
    if (DecodeUtf8(reinterpret_cast<const uint8_t*>(glyph), std::strlen(glyph), codePoint) <= 0)
        return kNoCodePoint;
    return codePoint;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

}  // namespace

bool LocaleNameTakesUtf8(const char* name) {
    if (name == nullptr || *name == '\0') return true;
    if (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return true;
    // language_TERRITORY.codeset@modifier
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr) return false;
    const char* codeset = dot + 1;
    const char* at = std::strchr(codeset, '@');
    // The modifier stays out of the comparison: in "de_DE.UTF-8@euro" the codeset runs from the U
    // to the @, giving length 5.
    const size_t length = at != nullptr ? size_t(at - codeset) : std::strlen(codeset);
    return (length == 5 && SameIgnoringCase(codeset, "utf-8", 5)) ||
           (length == 4 && SameIgnoringCase(codeset, "utf8", 4));
}

void CharsetFromCodePoints(Charset& charset, const uint32_t codePoints[256], bool multibyte) {
    charset.eightBit = true;
    charset.multibyte = multibyte;
    for (int b = 0; b < 256; ++b) {
        // In a multibyte set a byte from 0x80 up is only part of a character, so it gets no code
        // point of its own.
        const bool used = !multibyte || b < 0x80;
        charset.codePoints[b] = used ? codePoints[b] : kNoCodePoint;
    }
    for (int ch = 0; ch < 256; ++ch) {
        const uint32_t wanted = GlyphCodePoint(uint8_t(ch));
        charset.glyphBytes[ch] = kCharsetReplacement;
        // No glyph is a control character: a byte found here shows it.
        for (int b = 0x20; b < 256; ++b) {
            if (charset.codePoints[b] == wanted) {
                charset.glyphBytes[ch] = uint8_t(b);
                // The lowest byte wins when several stand for the same character.
                break;
            }
        }
    }
}

int CharsetGlyph(const Charset& charset, uint8_t ch, char* out) {
    if (!charset.eightBit) {
        const char* glyph = Cp437Glyph(ch);
        const int length = int(std::strlen(glyph));
        // No terminating NUL is copied; the caller must go by the returned length.
        std::memcpy(out, glyph, size_t(length));
        return length;
    }
    out[0] = char(charset.glyphBytes[ch]);
    return 1;
}

int CharsetTypedToUtf8(const Charset& charset, const uint8_t* typed, int count, uint8_t* out) {
    int length = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t b = typed[i];
        if (!charset.eightBit || b < 0x80) {
            out[length++] = b;
            continue;
        }
        // The other bytes of a character the set spells in several would
        // be taken for keys of their own.
        if (charset.multibyte) break;
        const uint32_t codePoint = charset.codePoints[b];
        if (codePoint == kNoCodePoint || codePoint > 0x10FFFF) continue;
        // One typed byte can grow: 0xE9 standing for U+00E9 becomes C3 A9, adding 2 to length.
        length += EncodeUtf8(codePoint, reinterpret_cast<char*>(out + length));
    }
    return length;
}
