#include "locale_charset.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>

#include "charset.h"
#include "cp437.h"

namespace {

// The name the locale's character type comes from, in the C library's order.
const char* CtypeLocaleName() {
    static const char* const kVariables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* variable : kVariables) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return nullptr;
}

}  // namespace

bool CodePointsOfSet(const char* codeset, uint32_t codePoints[256]) {
    iconv_t toUtf8 = iconv_open("UTF-8", codeset);
    if (toUtf8 == iconv_t(-1)) return false;
    for (int b = 0; b < 256; ++b) {
        char in = char(b);
        char utf8[8];
        char* inAt = &in;
        char* outAt = utf8;
        size_t inLeft = 1;
        size_t outLeft = sizeof utf8;
        iconv(toUtf8, nullptr, nullptr, nullptr, nullptr);
        codePoints[b] = kNoCodePoint;
        if (iconv(toUtf8, &inAt, &inLeft, &outAt, &outLeft) == size_t(-1) || inLeft != 0) continue;
        uint32_t codePoint = 0;
        const size_t length = sizeof utf8 - outLeft;
        if (length > 0 && DecodeUtf8(reinterpret_cast<const uint8_t*>(utf8), length, codePoint) == int(length))
            codePoints[b] = codePoint;
    }
    iconv_close(toUtf8);
    return true;
}

bool LocaleCodePoints(uint32_t codePoints[256], bool& multibyte) {
    // The UTF-8 and C locales are told by their names, without loading a
    // locale: the start of a program in them costs nothing more.
    if (LocaleNameTakesUtf8(CtypeLocaleName())) return false;
    if (std::setlocale(LC_CTYPE, "") == nullptr) return false;  // not installed: unknown
    const char* codeset = nl_langinfo(CODESET);
    multibyte = MB_CUR_MAX > 1;
    bool known = false;
    if (codeset != nullptr && std::strcmp(codeset, "UTF-8") != 0) known = CodePointsOfSet(codeset, codePoints);
    // Nothing else the program does may follow the locale (the case of
    // letters, numbers): it runs in the C locale as before.
    std::setlocale(LC_CTYPE, "C");
    return known;
}
