/*
 * Points standard output at an in-memory file, so that what the screen code prints can be read
 * back and checked byte by byte. CaptureConsole must run once before the rest; after that, each
 * input goes through ClearCapture, the drawing and CapturedOutput. The raw bytes are then checked
 * by CheckConsoleStream and split by TextRows into rows, which CheckFieldRow and CheckNumberRow
 * compare with the record's own data. A failed check aborts the process. Nothing here flushes
 * stdio, so only bytes that have already reached the descriptor are seen.
 */
#include "screen_check.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "cp437.h"
#include "fuzz_check.h"

namespace {

// Shares its file offset with standard output after the dup2, so a seek on either one moves both.
int captureFd = -1;

bool IsDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The console's colour codes: "22;30".."22;37" (normal intensity first, as the
// Linux console keeps bold from a bright colour), "90".."97" and "39".
bool IsColourCode(const std::string& params) {
    if (params.size() == 5 && params.compare(0, 3, "22;") == 0) {
        std::string dark = params.substr(3);
        // The size test leaves exactly two characters here, so dark[1] exists: "22;34" passes,
        // "22;38" does not.
        return IsDigits(dark) && dark[0] == '3' && dark[1] <= '7';
    }
    // Refusing empty, non-digit and longer strings first keeps std::stoi from throwing.
    if (!IsDigits(params) || params.size() > 2) return false;
    int code = std::stoi(params);
    return (code >= 30 && code <= 37) || (code >= 90 && code <= 97) || code == 39;
}

// Length of the UTF-8 character at text[at], or 0 if it is malformed or a
// control (C0, DEL, C1).
size_t Utf8Length(const std::string& text, size_t at) {
    // Past the end this yields 0, which is no continuation byte, so a truncated character fails in
    // the loop below.
    auto byte = [&](size_t i) { return i < text.size() ? uint8_t(text[i]) : uint8_t(0); };
    uint8_t lead = byte(at);
    if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
    size_t length;
    uint32_t cp;
    // C0 and C1 are left out because they could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07u;
    } else {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        uint8_t b = byte(at + k);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 96 88 goes 0x2, 0x96, 0x2588.
        cp = cp << 6 | (b & 0x3Fu);
    }
    // Indexed by length, to refuse overlong forms: E0 80 AF decodes to 0x2F, below the 0x800 that
    // three bytes need.
    static const uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (cp >= 0x80 && cp <= 0x9F) return 0;
    return length;
}

std::string Quote(const std::string& s) {
    std::string out;
    char hex[8];
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

void CaptureConsole() {
    captureFd = memfd_create("console-output", MFD_CLOEXEC);
    FUZZ_CHECK(captureFd >= 0, "memfd_create failed");
    FUZZ_CHECK(dup2(captureFd, STDOUT_FILENO) == STDOUT_FILENO, "dup2 onto standard output failed");
    int nothing = open("/dev/null", O_RDONLY);
    FUZZ_CHECK(nothing >= 0 && dup2(nothing, STDIN_FILENO) == STDIN_FILENO, "no /dev/null for standard input");
    close(nothing);
}

void ClearCapture() {
    // Truncating does not move the offset. Without the seek, the next write would land at the old
    // position and leave a gap of zero bytes before it.
    FUZZ_CHECK(ftruncate(captureFd, 0) == 0 && lseek(captureFd, 0, SEEK_SET) == 0, "cannot empty the capture");
}

std::string CapturedOutput() {
    // The offset stays at the end and pread does not move it, so later output would append.
    off_t size = lseek(captureFd, 0, SEEK_END);
    FUZZ_CHECK(size >= 0, "cannot size the capture");
    std::string output(size_t(size), '\0');
    FUZZ_CHECK(pread(captureFd, output.data(), output.size(), 0) == ssize_t(size), "short read of the capture");
    return output;
}

void CheckConsoleStream(const std::string& output) {
    size_t i = 0;
    while (i < output.size()) {
        uint8_t b = uint8_t(output[i]);
        if (b == 0x1B) {
            FUZZ_CHECK(i + 1 < output.size() && output[i + 1] == '[', "ESC not followed by [ at %zu in %s", i,
                       Quote(output).c_str());
            size_t end = i + 2;
            while (end < output.size() && ((output[end] >= '0' && output[end] <= '9') || output[end] == ';')) ++end;
            FUZZ_CHECK(end < output.size(), "unterminated escape sequence at %zu", i);
            std::string params = output.substr(i + 2, end - i - 2);
            char final = output[end];
            // Besides colours, only cursor home, clear screen, cursor up by one and a move to an
            // explicit column are accepted.
            bool known = (final == 'm' && IsColourCode(params)) || (final == 'H' && params.empty()) ||
                         (final == 'J' && params == "2") || (final == 'A' && params.empty()) ||
                         (final == 'G' && IsDigits(params));
            FUZZ_CHECK(known, "escape sequence ESC[%s%c at %zu", params.c_str(), final, i);
            i = end + 1;
        } else if (b == '\r') {
            // At the end of the output compare sees a shorter string, so a final lone CR fails
            // too. A lone LF fails in the last branch, as a control byte.
            FUZZ_CHECK(output.compare(i, 2, "\r\n") == 0, "CR without LF at %zu", i);
            i += 2;
        } else if (b == '\b') {
            FUZZ_CHECK(output.compare(i, 3, "\b \b") == 0, "backspace outside an erase at %zu", i);
            i += 3;
        } else {
            size_t length = Utf8Length(output, i);
            FUZZ_CHECK(length > 0, "control or malformed byte 0x%02X at %zu in %s", b, i, Quote(output).c_str());
            i += length;
        }
    }
}

// There is always at least one row, and a closing line end adds an empty one: "A\r\nB\r\n" gives
// "A", "B" and "".
std::vector<std::string> TextRows(const std::string& output) {
    std::vector<std::string> rows(1);
    for (size_t i = 0; i < output.size();) {
        if (output[i] == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
            size_t end = i + 2;
            while (end < output.size() && ((output[end] >= '0' && output[end] <= '9') || output[end] == ';')) ++end;
            // Only colour codes are dropped; other sequences stay in the row, where they make a
            // comparison with the expected text fail.
            if (end < output.size() && output[end] == 'm') {
                i = end + 1;
                continue;
            }
        }
        if (output.compare(i, 2, "\r\n") == 0) {
            rows.emplace_back();
            i += 2;
            continue;
        }
        rows.back() += output[i];
        ++i;
    }
    return rows;
}

int CountGlyphs(const std::string& text) {
    int count = 0;
    for (size_t i = 0; i < text.size(); ++count) {
        size_t length = Utf8Length(text, i);
        FUZZ_CHECK(length > 0, "malformed UTF-8 at %zu in %s", i, Quote(text).c_str());
        i += length;
    }
    return count;
}

void CheckFieldRow(const std::string& row, const std::string& label, const uint8_t* text, uint8_t length,
                   int capacity, const char* field) {
    FUZZ_CHECK(row.compare(0, label.size(), label) == 0, "%s row lacks its label: %s", field, Quote(row).c_str());
    std::string shown = row.substr(label.size());
    // With capacity 80, a length byte of 200 expects 80 characters and one of 12 expects 12. The
    // caller's text must hold that many bytes.
    int expectedCount = length < capacity ? length : capacity;
    int count = CountGlyphs(shown);
    FUZZ_CHECK(count == expectedCount, "%s (length byte %d, capacity %d) shows %d characters", field, length,
               capacity, count);
    std::string expected;
    for (int i = 0; i < expectedCount; ++i) expected += Cp437Glyph(text[i]);
    FUZZ_CHECK(shown == expected, "%s shows %s, expected %s", field, Quote(shown).c_str(), Quote(expected).c_str());
}

void CheckNumberRow(const std::string& row, const std::string& label, int32_t number, const char* field) {
    // The whole row must match, so padding or leftover characters after the number fail as well.
    std::string expected = label + std::to_string(number);
    FUZZ_CHECK(row == expected, "%s row %s, expected %s", field, Quote(row).c_str(), Quote(expected).c_str());
}
