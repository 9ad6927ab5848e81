/*
 * Turns JSON text into events with a scanner and a parser that loops instead of calling itself.
 * Bytes come chunk by chunk through Peek and Get, Scan makes a token of them and leaves the text
 * of a string or number in value, and Read walks the tokens with a small stack of open arrays and
 * objects. Value, KeyAndSeparator and Syntax work on the member token, so they must be called
 * while the token they are about is still the one read last. The scanning functions send no
 * events: they note why a token is bad, and Syntax makes the message from that. A false from an
 * event is passed straight up and ends the reading.
 */
#include "json_reader.h"

#include <cstdio>
#include <cstring>

#include "cp437.h"
#include "number_parser.h"

namespace {

// Peek gives bytes as 0 to 255, so this cannot be mistaken for a byte 0xFF.
constexpr int kEnd = -1;
// Also the size of Reader::open: the check in Value against this number keeps the index in range.
constexpr size_t kMostOpen = 64;        // arrays and objects open at once
// White space, brackets and literals do not clear lastRead, so without a limit a long run of
// spaces would make it grow.
constexpr size_t kMostLastRead = 4096;  // of what a message shows as read last

enum Token {
    kBeginArray, kEndArray, kBeginObject, kEndObject, kNameSeparator, kValueSeparator,
    kTrue, kFalse, kNull, kString, kNumber, kTextEnd, kBadToken, kNoToken
};

// Scan never returns kNoToken; its text serves as the "expected" part of a message where a value
// should have begun.
const char* TokenName(Token token) {
    switch (token) {
        case kBeginArray: return "'['";
        case kEndArray: return "']'";
        case kBeginObject: return "'{'";
        case kEndObject: return "'}'";
        case kNameSeparator: return "':'";
        case kValueSeparator: return "','";
        case kTrue: return "true literal";
        case kFalse: return "false literal";
        case kNull: return "null literal";
        case kString: return "string literal";
        case kNumber: return "number literal";
        case kTextEnd: return "end of input";
        case kBadToken: return "<parse error>";
        case kNoToken: return "'[', '{', or a literal";
    }
    return "";
}

// Indexed by the character itself, 0 to 31.
const char* const kControlNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF",
                                       "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                       "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

struct Reader {
    Reader(JsonText& t, JsonEvents& e) : text(t), events(e) {}

    JsonText& text;
    JsonEvents& events;
    const char* next = nullptr;
    const char* end = nullptr;
    // Both follow the UTF-8 bytes, so a character of two bytes moves column by 2.
    uint64_t lines = 0, column = 0;  // lines ended so far, characters read on this one
    Token token = kNoToken;
    bool negative = false, whole = false;  // of a number token
    std::string value;                     // a string's characters, or a number as written
    bool valueIsString = false, stringClosed = false;
    std::string lastRead;                  // read since the last string or number began
    std::string problem;                   // why the token is bad
    bool open[kMostOpen] = {};             // true for an array, false for an object
    size_t depth = 0;

    // Asks for a new chunk only when the old one is used up, because NextChunk drops what is left
    // of it. The old chunk's memory may be reused then, so text that must last is copied into
    // value first.
    int Peek() {
        if (next == end && !text.NextChunk(next, end)) return kEnd;
        return uint8_t(*next);
    }

    // Counts a column at the end of the text too, so an error there points one behind the last
    // character.
    int Get() {
        const int c = Peek();
        ++column;
        if (c == kEnd) return c;
        ++next;
        if (lastRead.size() < kMostLastRead) lastRead += char(c);
        if (c == '\n') ++lines, column = 0;
        return c;
    }

    // Also drops the token's first character, which Get has put into lastRead already: LastRead
    // puts a string's quote back, ScanNumber its first digit or sign.
    void StartToken(bool isString) {
        value.clear();
        lastRead.clear();
        valueIsString = isString;
        stringClosed = false;
    }

    Token Bad(const std::string& why) {
        problem = why;
        return kBadToken;
    }

    // Starts at 1 because Scan took the first letter. The letter that does not match is taken as
    // well, so column and the message include it. In "truex" the literal is found and the x
    // becomes a bad token of its own.
    Token Literal(const char* word, Token found) {
        for (size_t i = 1; word[i] != '\0'; ++i)
            if (Get() != word[i]) return Bad("invalid literal");
        return found;
    }

    // Four digits, highest first: "00E9" gives 0xE9. The end of the text is sorted out before the
    // cast to char, which would make an ordinary byte of it.
    bool HexDigits(uint32_t& unit) {
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = Get();
            const int digitValue = digit == kEnd ? -1 : HexDigitValue(char(digit));
            if (digitValue < 0) return false;
            unit = unit << 4 | uint32_t(digitValue);
        }
        return true;
    }

    // Called with the backslash taken. Adds the character meant to value; kString here says only
    // that the escape was good, not that the string has ended.
    Token Escape() {
        const int c = Get();
        switch (c) {
            case '"': value += '"'; return kString;
            case '\\': value += '\\'; return kString;
            case '/': value += '/'; return kString;
            case 'b': value += '\b'; return kString;
            case 'f': value += '\f'; return kString;
            case 'n': value += '\n'; return kString;
            case 'r': value += '\r'; return kString;
            case 't': value += '\t'; return kString;
            case 'u': break;
            default: return Bad("invalid string: forbidden character after backslash");
        }
        const char* hexProblem = "invalid string: '\\u' must be followed by 4 hex digits";
        uint32_t code = 0;
        if (!HexDigits(code)) return Bad(hexProblem);
        if (code >= 0xDC00 && code <= 0xDFFF)
            return Bad("invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF");
        if (code >= 0xD800 && code <= 0xDBFF) {
            const char* pairProblem = "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF";
            // The second Get runs only when the first found a backslash, so nothing behind the
            // offending character is taken.
            if (Get() != '\\' || Get() != 'u') return Bad(pairProblem);
            uint32_t low = 0;
            if (!HexDigits(low)) return Bad(hexProblem);
            if (low < 0xDC00 || low > 0xDFFF) return Bad(pairProblem);
            // Each half carries 10 bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        char utf8[4];
        value.append(utf8, size_t(EncodeUtf8(code, utf8)));
        return kString;
    }

    // After the opening quote. The text is checked UTF-8 already, so runs of
    // plain characters go over whole.
    Token ScanString() {
        StartToken(true);
        for (;;) {
            if (Peek() == kEnd) {
                // Peek does not count, so this makes the column the same as when Get meets the
                // end.
                ++column;
                return Bad("invalid string: missing closing quote");
            }
            // Runs are copied past Get, so they do not go into lastRead; LastRead shows them from
            // value. Column has to be moved by hand for the same reason.
            const char* run = next;
            while (run < end && *run != '"' && *run != '\\' && uint8_t(*run) >= 0x20) ++run;
            value.append(next, size_t(run - next));
            column += uint64_t(run - next);
            next = run;
            // The chunk ended inside the string: value keeps the part so far and Peek fetches the
            // rest.
            if (next == end) continue;
            const int c = uint8_t(*next++);
            ++column;
            if (c == '"') {
                stringClosed = true;
                lastRead.clear();
                return kString;
            }
            if (c == '\\') {
                lastRead.clear();
                // The backslash was taken without Get, so it is put in by hand. A bad escape is
                // then shown whole: after "ab\x, value holds ab and lastRead holds \x.
                lastRead.push_back('\\');
                if (Escape() == kBadToken) return kBadToken;
                lastRead.clear();
                continue;
            }
            char message[96];
            // The run stopped at neither a quote nor a backslash, so c is below 0x20 and fits the
            // table.
            std::snprintf(message, sizeof message, "invalid string: control character U+%04X (%s) must be escaped to \\u%04X",
                          unsigned(c), kControlNames[c], unsigned(c));
            std::string why = message;
            if (c == '\b') why += " or \\b";
            if (c == '\t') why += " or \\t";
            if (c == '\n') why += " or \\n";
            if (c == '\f') why += " or \\f";
            if (c == '\r') why += " or \\r";
            // Kept so that the message shows the character at the end of what was read last.
            value += char(c);
            if (c == '\n') ++lines, column = 0;
            return Bad(why);
        }
    }

    bool IsDigit(int c) { return c >= '0' && c <= '9'; }

    // Takes digits while they come; true when there was one at least.
    bool Digits() {
        bool any = false;
        while (IsDigit(Peek())) {
            value += char(Get());
            any = true;
        }
        return any;
    }

    // Takes the longest number the grammar allows and leaves the character behind it for the next
    // token. Where a digit is missing, the character in its place is taken too, so that the
    // message shows it.
    Token ScanNumber(int first) {
        StartToken(false);
        value += char(first);
        lastRead += char(first);
        negative = first == '-';
        whole = true;
        if (negative) {
            if (!IsDigit(Peek())) {
                Get();
                return Bad("invalid number; expected digit after '-'");
            }
            value += char(Get());
        }
        // A leading 0 stands alone: "012" gives the number 0 and then the number 12, which the
        // parser refuses as an unexpected token.
        if (value.back() != '0') Digits();
        if (Peek() == '.') {
            // A fraction or an exponent makes it an "other" number even when its value is whole,
            // as in 1.0 or 1e2.
            whole = false;
            value += char(Get());
            if (!Digits()) {
                Get();
                return Bad("invalid number; expected digit after '.'");
            }
        }
        if (Peek() == 'e' || Peek() == 'E') {
            whole = false;
            value += char(Get());
            if (Peek() == '+' || Peek() == '-') {
                value += char(Get());
                if (!Digits()) {
                    Get();
                    return Bad("invalid number; expected digit after exponent sign");
                }
            } else if (!Digits()) {
                Get();
                return Bad("invalid number; expected '+', '-', or digit after exponent");
            }
        }
        return kNumber;
    }

    Token Scan() {
        int c;
        do c = Get();
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r');
        switch (c) {
            case '[': return kBeginArray;
            case ']': return kEndArray;
            case '{': return kBeginObject;
            case '}': return kEndObject;
            case ':': return kNameSeparator;
            case ',': return kValueSeparator;
            case 't': return Literal("true", kTrue);
            case 'f': return Literal("false", kFalse);
            case 'n': return Literal("null", kNull);
            case '"': return ScanString();
            case kEnd: return kTextEnd;
            default:
                if (c == '-' || IsDigit(c)) return ScanNumber(c);
                return Bad("invalid literal");
        }
    }

    Token NextToken() { return token = Scan(); }

    // What was read last, as a message shows it: control characters as <U+000A>.
    std::string LastRead() const {
        // For a string, the text so far comes first and then what was read behind it: after "a"
        // and a stray x the message shows "a" x. For a number, lastRead holds the digits already.
        std::string read = valueIsString ? "\"" + value + (stringClosed ? "\"" : "") + lastRead : lastRead;
        std::string shown;
        for (char c : read) {
            // The cast matters where char is signed: bytes of 0x80 and up would be negative there
            // and be written as control characters.
            if (uint8_t(c) <= 0x1F) {
                char escape[10];
                std::snprintf(escape, sizeof escape, "<U+%.4X>", unsigned(uint8_t(c)));
                shown += escape;
            } else {
                shown += c;
            }
        }
        return shown;
    }

    // A syntax error at the token read last, in `context`; `expected` names
    // what could have come, or is null.
    bool Syntax(const char* expected, const char* context) {
        if (!text.error.empty()) return false;  // the text itself ended there
        std::string message = "line " + std::to_string(lines + 1) + ", column " + std::to_string(column) +
                              ": syntax error while parsing " + context + " - ";
        if (token == kBadToken) message += problem + "; last read: '" + LastRead() + "'";
        else message += std::string("unexpected ") + TokenName(token);
        if (expected != nullptr) message += std::string("; expected ") + expected;
        events.SyntaxError(message);
        return false;
    }

    // Picks the event by size: 9223372036854775807 goes to Integer, one more to Unsigned, and
    // 18446744073709551616 to OtherNumber. Negative numbers below INT64_MIN also go to
    // OtherNumber. "-0" arrives as the integer 0.
    bool Number() {
        if (whole) {
            // Within 64 bits: as a whole number; beyond: as written.
            uint64_t magnitude = 0;
            bool fits = true;
            for (size_t i = negative ? 1 : 0; i < value.size() && fits; ++i) {
                const uint64_t digit = uint64_t(value[i] - '0');
                // Tests before multiplying, so magnitude cannot wrap. With 1844674407370955161 so
                // far, a digit 5 gives exactly UINT64_MAX and passes; a digit 6 does not.
                if (magnitude > (UINT64_MAX - digit) / 10) fits = false;
                else magnitude = magnitude * 10 + digit;
            }
            if (fits && !negative) return magnitude <= uint64_t(INT64_MAX) ? events.Integer(int64_t(magnitude))
                                                                           : events.Unsigned(magnitude);
            if (fits && magnitude <= uint64_t(INT64_MAX) + 1)
                return events.Integer(magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(magnitude));
        }
        return events.OtherNumber(value);
    }

    // A value that begins with the token read last; false to stop. Arrays
    // and objects are opened here and closed by Read.
    bool Value(bool& opened) {
        opened = false;
        switch (token) {
            case kBeginObject:
            case kBeginArray: {
                const bool array = token == kBeginArray;
                if (!(array ? events.StartArray() : events.StartObject())) return false;
                // The start event has gone out by now, so the handler hears of the 65th level
                // before it hears the error.
                if (depth == kMostOpen) {
                    events.SyntaxError("line " + std::to_string(lines + 1) + ", column " + std::to_string(column) +
                                       ": nested too deeply");
                    return false;
                }
                open[depth++] = array;
                opened = true;
                return true;
            }
            case kTrue: return events.Boolean(true);
            case kFalse: return events.Boolean(false);
            case kNull: return events.Null();
            case kString: return events.String(value);
            case kNumber: return Number();
            case kBadToken: return Syntax(nullptr, "value");
            default: return Syntax(TokenName(kNoToken), "value");
        }
    }

    // A key and its separator, the key's string read last.
    bool KeyAndSeparator() {
        if (token != kString) return Syntax(TokenName(kString), "object key");
        if (!events.Key(value)) return false;
        if (NextToken() != kNameSeparator) return Syntax(TokenName(kNameSeparator), "object separator");
        NextToken();
        return true;
    }

    // At the top of the outer loop, token is the first of a value; the inner loop runs once a
    // value is complete. For {"a":[1]}, two rounds open the object and the array, the third hands
    // on 1, and the inner loop then closes both and looks for the end of the text.
    bool Read() {
        NextToken();
        for (;;) {
            bool opened = false;
            if (!Value(opened)) return false;
            if (opened) {
                // Empty, or the first key or element.
                const bool array = open[depth - 1];
                if (NextToken() == (array ? kEndArray : kEndObject)) {
                    --depth;
                    if (!(array ? events.EndArray() : events.EndObject())) return false;
                } else {
                    if (!array && !KeyAndSeparator()) return false;
                    // The token just read, or the one KeyAndSeparator left, begins the first value
                    // inside.
                    continue;
                }
            }
            // After a value: the next element, or the end of what holds it.
            for (;;) {
                if (depth == 0) {
                    if (NextToken() != kTextEnd) return Syntax(TokenName(kTextEnd), "value");
                    return true;
                }
                const bool array = open[depth - 1];
                if (NextToken() == kValueSeparator) {
                    // A closing bracket right after a comma is not accepted: in an array Value
                    // refuses it, in an object KeyAndSeparator does.
                    NextToken();
                    if (!array && !KeyAndSeparator()) return false;
                    break;
                }
                if (token != (array ? kEndArray : kEndObject))
                    return Syntax(TokenName(array ? kEndArray : kEndObject), array ? "array" : "object");
                // The array or object closed is itself a complete value, so the loop goes on with
                // what holds it.
                --depth;
                if (!(array ? events.EndArray() : events.EndObject())) return false;
            }
        }
    }
};

}  // namespace

bool ReadJson(JsonText& text, JsonEvents& events) {
    Reader reader(text, events);
    return reader.Read();
}
