#include "json_reader.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "cp437.h"
#include "number_parser.h"

namespace {

constexpr int kEnd = -1;
constexpr size_t kMostOpen = 65536;     // arrays and objects open at once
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

// The bytes that stand for themselves in a string: ASCII but the quote, the
// backslash and the controls. Looked up, as strings are most of the text.
struct PlainTable {
    bool plain[256];
};

constexpr PlainTable MakePlainTable() {
    PlainTable table{};
    for (int c = 0x20; c < 0x80; ++c) table.plain[c] = c != '"' && c != '\\';
    return table;
}

constexpr PlainTable kPlain = MakePlainTable();

// The 8 bytes at `at` as a number, the first the lowest, on any host.
uint64_t WordAt(const char* at) {
    uint64_t word = 0;
    std::memcpy(&word, at, 8);
    if constexpr (std::endian::native == std::endian::big) {
        uint64_t swapped = 0;
        for (int i = 0; i < 8; ++i) swapped = swapped << 8 | (word >> (8 * i) & 0xFF);
        word = swapped;
    }
    return word;
}

// Nonzero when a byte of `word` (WordAt) does not stand for itself: one above
// 127, below 32, a quote or a backslash; the lowest bit set is the first such
// byte's high bit. A plain byte borrows nothing when 32 is taken away from it,
// nor when 1 is taken away from it xor-ed with a quote (or a backslash), and
// keeps its high bit clear, so no bit is set below the first other byte.
uint64_t NotPlainBits(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    const uint64_t quote = word ^ ('"' * kOnes), backslash = word ^ ('\\' * kOnes);
    return kHighs & (word | (word - 0x20 * kOnes) | (quote - kOnes) | (backslash - kOnes));
}

// The end of the run of plain bytes from `at`: 8 bytes at a time, the last
// few of the piece one by one.
const char* PlainRunEnd(const char* at, const char* end) {
    for (; end - at >= 8; at += 8) {
        const uint64_t notPlain = NotPlainBits(WordAt(at));
        if (notPlain != 0) return at + std::countr_zero(notPlain) / 8;
    }
    while (at < end && kPlain.plain[uint8_t(*at)]) ++at;
    return at;
}

// How many characters a message takes to show `c`: a control as <U+000A>.
uint64_t ShownWidth(uint32_t c) { return c < 0x20 ? 8 : 1; }

void AppendShown(std::string& shown, uint32_t c) {
    if (c < 0x20) {
        char escape[10];
        std::snprintf(escape, sizeof escape, "<U+%.4X>", unsigned(c));
        shown += escape;
    } else {
        char utf8[4];
        shown.append(utf8, size_t(EncodeUtf8(c, utf8)));
    }
}

// The message of a control character in a string.
std::string ControlProblem(int c) {
    char message[96];
    std::snprintf(message, sizeof message, "invalid string: control character U+%04X (%s) must be escaped to \\u%04X",
                  unsigned(c), kControlNames[c], unsigned(c));
    std::string why = message;
    if (c == '\b') why += " or \\b";
    if (c == '\t') why += " or \\t";
    if (c == '\n') why += " or \\n";
    if (c == '\f') why += " or \\f";
    if (c == '\r') why += " or \\r";
    return why;
}

// The token being read: a string's characters or a number as written, kept
// up to kMostKeptCharacters and counted beyond; and what was read since it
// began, for a message. Fixed buffers: nothing grows with a value. The kept
// characters are bytes in `ascii` until one beyond ASCII comes; from then on
// (`wide`) all of them are code points in `value`.
struct TokenText {
    char ascii[kMostKeptCharacters];
    char32_t value[kMostKeptCharacters];
    size_t kept = 0;
    uint64_t length = 0, shownLength = 0;  // of the value: characters, and as a message shows them
    bool isString = false, closed = false, wide = false;
    char lastRead[kMostLastRead];  // raw, the first bytes of it
    size_t lastReadKept = 0;
    uint64_t lastReadShown = 0;

    void Start(bool string) {
        kept = 0;
        length = shownLength = 0;
        isString = string;
        closed = wide = false;
        ClearRead();
    }
    void Widen() {
        for (size_t i = 0; i < kept; ++i) value[i] = char32_t(uint8_t(ascii[i]));
        wide = true;
    }
    void Keep(char32_t c) {
        if (kept < kMostKeptCharacters) {
            if (c >= 0x80 && !wide) Widen();
            if (wide) value[kept] = c;
            else ascii[kept] = char(c);
            ++kept;
        }
        ++length;
        shownLength += ShownWidth(c);
    }
    // A run of plain ASCII characters; what may be read runs on to `limit`.
    void KeepRun(const char* run, size_t count, const char* limit) {
        const size_t taken = count < kMostKeptCharacters - kept ? count : kMostKeptCharacters - kept;
        if (wide && taken <= 8 && limit - run >= 8 && kept + 8 <= kMostKeptCharacters) {
            // The short runs between glyphs, eight at once without a loop to
            // end at a place that follows no pattern: what is past the run is
            // written over by the characters behind it.
            for (size_t i = 0; i < 8; ++i) value[kept + i] = char32_t(uint8_t(run[i]));
        } else if (wide) {
            for (size_t i = 0; i < taken; ++i) value[kept + i] = char32_t(uint8_t(run[i]));
        } else {
            std::memcpy(ascii + kept, run, taken);
        }
        kept += taken;
        length += count;
        shownLength += count;
    }
    void Read(int c) {
        if (lastReadKept < kMostLastRead) lastRead[lastReadKept++] = char(c);
        lastReadShown += ShownWidth(uint32_t(c));
    }
    void ClearRead() {
        lastReadKept = 0;
        lastReadShown = 0;
    }
    JsonValue View() const { return {ascii, wide ? value : nullptr, kept, length}; }

    // What was read last, as a message shows it: controls as <U+000A>, cut.
    std::string LastRead() const {
        std::string shown;
        uint64_t characters = lastReadShown;
        if (isString) {
            shown += '"';
            for (size_t i = 0; i < kept; ++i) AppendShown(shown, CharacterAt(View(), i));
            if (closed) shown += '"';
            characters += 1 + shownLength + (closed ? 1 : 0);
        }
        for (size_t i = 0; i < lastReadKept; ++i) {
            if (uint8_t(lastRead[i]) < 0x20) AppendShown(shown, uint8_t(lastRead[i]));
            else shown += lastRead[i];
        }
        return CutShown(shown, characters);
    }
};

struct Reader {
    Reader(JsonText& t, JsonEvents& e) : text(t), events(e) {}

    JsonText& text;
    JsonEvents& events;
    const char* next = nullptr;
    const char* end = nullptr;
    uint64_t lines = 0, column = 0;  // lines ended so far, characters read on this one
    Token token = kNoToken;
    bool negative = false, whole = false;  // of a number token
    TokenText read;
    std::string problem;  // why the token is bad
    uint64_t open[kMostOpen / 64] = {};  // a bit a level: set for an array, clear for an object
    size_t depth = 0;
    bool muted = false;  // a handler refused: the rest is read for its syntax alone

    int Peek() {
        if (next == end && !NextJsonChunk(text, next, end)) return kEnd;
        return uint8_t(*next);
    }

    // Ends the text at `next` with `fault`, as the text itself would.
    void TextFault(const char* fault) {
        text.error = JsonTextFault(JsonTextOffset(text, next), fault);
        end = next;
    }

    // The character at `next`, of `length` bytes, when it is whole UTF-8 and
    // no NUL; otherwise the text ends there. UTF-16 came checked.
    bool Character(uint32_t& code, int& length) {
        const auto* at = reinterpret_cast<const uint8_t*>(next);
        if (*at == 0) {
            TextFault("a NUL character, which no JSON text holds");
            return false;
        }
        length = DecodeUtf8(at, size_t(end - next), code);
        if (length > 0) return true;
        TextFault("not UTF-8");
        return false;
    }

    int Get() {
        int c = Peek();
        ++column;
        if (c == kEnd) return c;
        if (c == 0 || c >= 0x80) {
            uint32_t code = 0;
            int length = 0;
            if (!Character(code, length)) return kEnd;
        }
        ++next;
        read.Read(c);
        if (c == '\n') ++lines, column = 0;
        return c;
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

    Token Escape() {
        const int c = Get();
        switch (c) {
            case '"': read.Keep('"'); return kString;
            case '\\': read.Keep('\\'); return kString;
            case '/': read.Keep('/'); return kString;
            case 'b': read.Keep('\b'); return kString;
            case 'f': read.Keep('\f'); return kString;
            case 'n': read.Keep('\n'); return kString;
            case 'r': read.Keep('\r'); return kString;
            case 't': read.Keep('\t'); return kString;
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
            if (Get() != '\\' || Get() != 'u') return Bad(pairProblem);
            uint32_t low = 0;
            if (!HexDigits(low)) return Bad(hexProblem);
            if (low < 0xDC00 || low > 0xDFFF) return Bad(pairProblem);
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        read.Keep(char32_t(code));
        return kString;
    }

    // After the opening quote. Runs of plain ASCII characters go over whole;
    // any other character is decoded (and so checked) here, once.
    Token ScanString() {
        read.Start(true);
        for (;;) {
            if (Peek() == kEnd) {
                ++column;
                return Bad("invalid string: missing closing quote");
            }
            const char* run = PlainRunEnd(next, end);
            read.KeepRun(next, size_t(run - next), end);
            column += uint64_t(run - next);
            next = run;
            if (next == end) continue;
            const int c = uint8_t(*next);
            if (c >= 0x80) {
                uint32_t code = 0;
                int length = 0;
                if (!Character(code, length)) continue;  // the text ends here
                read.Keep(char32_t(code));
                next += length;
                column += uint64_t(length);
                continue;
            }
            if (c == 0) {
                TextFault("a NUL character, which no JSON text holds");
                continue;  // the text ends here
            }
            ++next;
            ++column;
            if (c == '"') {
                read.closed = true;
                read.ClearRead();
                return kString;
            }
            if (c == '\\') {
                read.ClearRead();
                read.Read('\\');
                if (Escape() == kBadToken) return kBadToken;
                read.ClearRead();
                continue;
            }
            read.Keep(char32_t(c));
            if (c == '\n') ++lines, column = 0;
            return Bad(ControlProblem(c));
        }
    }

    bool IsDigit(int c) { return c >= '0' && c <= '9'; }

    // Takes digits while they come; true when there was one at least.
    bool Digits() {
        bool any = false;
        while (IsDigit(Peek())) {
            read.Keep(char32_t(Get()));
            any = true;
        }
        return any;
    }

    Token ScanNumber(int first) {
        read.Start(false);
        read.Keep(char32_t(first));
        read.Read(first);
        negative = first == '-';
        whole = true;
        if (negative) {
            if (!IsDigit(Peek())) {
                Get();
                return Bad("invalid number; expected digit after '-'");
            }
            read.Keep(char32_t(Get()));
        }
        if (read.ascii[read.kept - 1] != '0') Digits();
        if (Peek() == '.') {
            whole = false;
            read.Keep(char32_t(Get()));
            if (!Digits()) {
                Get();
                return Bad("invalid number; expected digit after '.'");
            }
        }
        if (Peek() == 'e' || Peek() == 'E') {
            whole = false;
            read.Keep(char32_t(Get()));
            if (Peek() == '+' || Peek() == '-') {
                read.Keep(char32_t(Get()));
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

    // Takes the white space that comes, as Get would, a run at a time.
    void SkipWhiteSpace() {
        for (;;) {
            const char* at = next;
            for (; at < end && (*at == ' ' || *at == '\n' || *at == '\r' || *at == '\t'); ++at) {
                read.Read(*at);
                if (*at == '\n') ++lines, column = 0;
                else ++column;
            }
            next = at;
            if (next < end || Peek() == kEnd) return;
        }
    }

    Token Scan() {
        SkipWhiteSpace();
        const int c = Get();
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

    std::string Where() const {
        return "line " + std::to_string(lines + 1) + ", column " + std::to_string(column) + ": ";
    }

    // A syntax error at the token read last, in `context`; `expected` names
    // what could have come, or is null. None where the text itself ended.
    bool Syntax(const char* expected, const char* context) {
        if (!text.error.empty()) return false;
        std::string message = Where() + "syntax error while parsing " + context + " - ";
        if (token == kBadToken) message += problem + "; last read: '" + read.LastRead() + "'";
        else message += std::string("unexpected ") + TokenName(token);
        if (expected != nullptr) message += std::string("; expected ") + expected;
        events.SyntaxError(message);
        return false;
    }

    // A handler's answer: past a refusal, the rest is read for its syntax
    // alone when the handler wants that.
    bool Answer(bool handled) {
        if (handled) return true;
        muted = true;
        return events.ReadOn();
    }

    bool Number() {
        if (muted) return true;
        if (whole && read.length == read.kept) {
            // Within 64 bits: as a whole number; beyond: as written.
            uint64_t magnitude = 0;
            bool fits = true;
            for (size_t i = negative ? 1 : 0; i < read.kept && fits; ++i) {
                const uint64_t digit = uint64_t(read.ascii[i] - '0');  // digits are ASCII
                if (magnitude > (UINT64_MAX - digit) / 10) fits = false;
                else magnitude = magnitude * 10 + digit;
            }
            if (fits && !negative)
                return Answer(magnitude <= uint64_t(INT64_MAX) ? events.Integer(int64_t(magnitude))
                                                               : events.Unsigned(magnitude));
            if (fits && magnitude <= uint64_t(INT64_MAX) + 1)
                return Answer(events.Integer(magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(magnitude)));
        }
        return Answer(events.OtherNumber(read.View(), whole));
    }

    bool IsArray(size_t level) const { return (open[level / 64] >> (level % 64) & 1) != 0; }

    // Opens an array or an object; false past the most the reader holds.
    bool Open(bool array) {
        if (depth == kMostOpen) {
            if (!muted) events.SyntaxError(Where() + "nested too deeply");
            return false;  // past a refusal, the refusal stands
        }
        const uint64_t bit = uint64_t(1) << (depth % 64);
        open[depth / 64] = array ? open[depth / 64] | bit : open[depth / 64] & ~bit;
        ++depth;
        return true;
    }

    // A value that begins with the token read last; false to stop. Arrays
    // and objects are opened here and closed by Read.
    bool Value(bool& opened) {
        opened = false;
        switch (token) {
            case kBeginObject:
            case kBeginArray: {
                const bool array = token == kBeginArray;
                if (!muted && !Answer(array ? events.StartArray() : events.StartObject())) return false;
                opened = Open(array);
                return opened;
            }
            case kTrue: return muted || Answer(events.Boolean(true));
            case kFalse: return muted || Answer(events.Boolean(false));
            case kNull: return muted || Answer(events.Null());
            case kString: return muted || Answer(events.String(read.View()));
            case kNumber: return Number();
            case kBadToken: return Syntax(nullptr, "value");
            default: return Syntax(TokenName(kNoToken), "value");
        }
    }

    // Closes the innermost array or object.
    bool Close(bool array) {
        --depth;
        return muted || Answer(array ? events.EndArray() : events.EndObject());
    }

    // A key and its separator, the key's string read last.
    bool KeyAndSeparator() {
        if (token != kString) return Syntax(TokenName(kString), "object key");
        if (!muted && !Answer(events.Key(read.View()))) return false;
        if (NextToken() != kNameSeparator) return Syntax(TokenName(kNameSeparator), "object separator");
        NextToken();
        return true;
    }

    // After a value: the next element, or the end of what holds it, until a
    // value is to come (true) or the document ended (`done`).
    bool AfterValue(bool& done) {
        for (;;) {
            if (depth == 0) {
                if (NextToken() != kTextEnd) return Syntax(TokenName(kTextEnd), "value");
                done = true;
                return true;
            }
            const bool array = IsArray(depth - 1);
            if (NextToken() == kValueSeparator) {
                NextToken();
                return array || KeyAndSeparator();
            }
            if (token != (array ? kEndArray : kEndObject))
                return Syntax(TokenName(array ? kEndArray : kEndObject), array ? "array" : "object");
            if (!Close(array)) return false;
        }
    }

    bool Read() {
        NextToken();
        for (;;) {
            bool opened = false;
            if (!Value(opened)) return false;
            if (opened) {
                // Empty, or the first key or element.
                const bool array = IsArray(depth - 1);
                if (NextToken() == (array ? kEndArray : kEndObject)) {
                    if (!Close(array)) return false;
                } else {
                    if (!array && !KeyAndSeparator()) return false;
                    continue;
                }
            }
            bool done = false;
            if (!AfterValue(done)) return false;
            if (done) return !muted;
        }
    }
};

}  // namespace

bool ReadJson(JsonText& text, JsonEvents& events) {
    Reader reader(text, events);
    return reader.Read();
}
