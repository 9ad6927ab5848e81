#include "key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// Copies by iterator, so a NUL inside the string is kept, and a negative char becomes its byte
// value: '\xc3' arrives as 195.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// burst: how many bytes, from the first, came in one read from a keyboard;
// 0 for a pipe.
DecodedKey Decode(const std::string& s, bool final, int burst = 0) {
    std::vector<uint8_t> bytes = Bytes(s);
    return DecodeKey(bytes.data(), static_cast<int>(bytes.size()), final, burst);
}

// Makes input readable in failure messages: ESC [ A comes out as "<1B>[A". A space is written as
// <20>, since the plain range starts at 33, so blanks at either end can be seen.
std::string Show(const std::string& s) {
    std::string out;
    char buf[8];
    // The loop variable has to be unsigned. A signed char of 0xC3 would be negative and print as
    // FFFFFFC3, which does not fit the eight bytes of buf.
    for (unsigned char c : s) {
        if (c >= 33 && c < 127) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(buf, sizeof buf, "<%02X>", c);
            out += buf;
        }
    }
    return out;
}

// Expects the result of decoding `input` (from a pipe, or from a keyboard
// burst of `burst` bytes): consumed bytes and the results (-1 = absent).
void ExpectDecodeBurst(const std::string& input, bool final, int burst, int consumed, int r0 = -1, int r1 = -1) {
    DecodedKey key = Decode(input, final, burst);
    // Absence is marked by -1 because 0 is a real result, the first of the two that a special key
    // gives. An r1 passed without an r0 would be ignored.
    int count = r0 < 0 ? 0 : (r1 < 0 ? 1 : 2);
    EXPECT_EQ(key.consumed, consumed) << Show(input) << " final=" << final << " burst=" << burst;
    // Stops here on a wrong count, so that the results below are not compared when they were not
    // given. It leaves this helper alone; the calling test goes on to its next expectation.
    ASSERT_EQ(key.resultCount, count) << Show(input) << " final=" << final << " burst=" << burst;
    if (count >= 1) { EXPECT_EQ(key.results[0], r0) << Show(input) << " burst=" << burst; }
    if (count >= 2) { EXPECT_EQ(key.results[1], r1) << Show(input) << " burst=" << burst; }
}

void ExpectDecode(const std::string& input, bool final, int consumed, int r0 = -1, int r1 = -1) {
    ExpectDecodeBurst(input, final, 0, consumed, r0, r1);
}

// Same for both values of `final`.
void ExpectBoth(const std::string& input, int consumed, int r0 = -1, int r1 = -1) {
    // With `final` false the decoder may answer 0 and wait. Passing both calls therefore shows
    // that the bytes given settle the answer by themselves.
    ExpectDecode(input, false, consumed, r0, r1);
    ExpectDecode(input, true, consumed, r0, r1);
}

// A std::string, so that + joins it to literals. Keeping it apart also matters for the escape: in
// one literal, a hex digit after \x1b, such as the a of "\x1ba", would be read as part of the same
// number.
const std::string kEsc = "\x1b";

// ---- Plain bytes ----

TEST(DecodeKey, Enter) {
    ExpectBoth("\r", 1, 13);
    ExpectBoth("\n", 1, 13);
    ExpectBoth("\r\n", 1, 13);  // each byte decodes alone, however the reads split them
    ExpectBoth("\r\nx", 1, 13);
    ExpectBoth("\n\r", 1, 13);
    ExpectBoth("\r\r", 1, 13);
    ExpectBoth("\n\n", 1, 13);
}

TEST(DecodeKey, Backspace) {
    ExpectBoth("\x7f", 1, 8);
    ExpectBoth("\x08", 1, 8);
    ExpectBoth("\x7f\x7f", 1, 8);
}

TEST(DecodeKey, ControlBytesAreThemselves) {
    for (int b = 1; b < 32; ++b) {
        // These four have tests of their own. 10 turns into 13, and a lone 27 waits when more
        // input may come, so neither would pass the check below.
        if (b == 8 || b == 10 || b == 13 || b == 27) continue;
        ExpectBoth(std::string(1, static_cast<char>(b)), 1, b);
        ExpectBoth(std::string(1, static_cast<char>(b)) + "a", 1, b);
    }
    ExpectBoth("\x03", 1, 3);  // Ctrl-C: the caller handles break
    ExpectBoth("\t", 1, 9);
}

TEST(DecodeKey, NulIsSwallowed) {
    // The length is given explicitly, here and below, because a string built from a plain literal
    // would end at the NUL and be empty. No result is expected, since a single 0 would look like
    // the first half of a special key.
    ExpectBoth(std::string(1, '\0'), 1);
    ExpectBoth(std::string("\0a", 2), 1);
}

TEST(DecodeKey, PrintableAscii) {
    for (int b = 32; b <= 126; ++b) {
        ExpectBoth(std::string(1, static_cast<char>(b)), 1, b);
        // An arrow sequence right behind the character must be left in the buffer for the next
        // call.
        ExpectBoth(std::string(1, static_cast<char>(b)) + "\x1b[A", 1, b);
    }
    ExpectBoth("[", 1, '[');
    ExpectBoth("O", 1, 'O');
}

// ---- Escape ----

TEST(DecodeKey, LoneEscape) {
    // ESC alone may be the Escape key or the start of a sequence. The decoder waits while more may
    // come and settles on Escape once the input is final.
    ExpectDecode(kEsc, false, 0);
    ExpectDecode(kEsc, true, 1, 27);
    // From here on the next byte starts no sequence, so Escape is certain without a wait. One byte
    // is consumed and the other stays for the next call.
    ExpectBoth(kEsc + "x", 1, 27);
    ExpectBoth(kEsc + kEsc, 1, 27);
    ExpectBoth(kEsc + "\r", 1, 27);
    ExpectBoth(kEsc + " ", 1, 27);
    ExpectBoth(kEsc + "\xc3\xa9", 1, 27);
}

// Alt and a key: ESC and the key in one burst from a keyboard.
TEST(DecodeKey, AltLettersAndDigitsGiveThePcAltCodes) {
    const char* rows[3] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    // The code of the first letter in each row; the others count up from it. E is at index 2 of
    // the first row and so gives 16 + 2 = 18.
    const int firstCode[3] = {16, 30, 44};
    for (int row = 0; row < 3; ++row) {
        for (int i = 0; rows[row][i] != 0; ++i) {
            const char upper = rows[row][i];
            const char lower = static_cast<char>(upper - 'A' + 'a');
            for (char letter : {upper, lower}) {
                if (letter == 'O') continue;  // ESC O begins an SS3 sequence (below)
                ExpectDecodeBurst(kEsc + letter, false, 2, 2, 0, firstCode[row] + i);
                // The third byte belongs to the same burst but not to the pair, so it must remain.
                ExpectDecodeBurst(kEsc + letter + "x", true, 3, 2, 0, firstCode[row] + i);
            }
        }
    }
    // Keyboard order, with 0 after 9: 1 gives 120 and 0 gives 129.
    const std::string digits = "1234567890";
    for (int i = 0; i < 10; ++i) ExpectDecodeBurst(kEsc + digits[static_cast<size_t>(i)], false, 2, 2, 0, 120 + i);
}

TEST(DecodeKey, AltPairsAndTheirLimits) {
    struct Case {
        const char* what;
        std::string input;
        int burst;
        int consumed;
        int r0, r1;
    } cases[] = {
        {"a pipe keeps Escape", kEsc + "x", 0, 1, 27, -1},
        {"ESC ended its burst", kEsc + "x", 1, 1, 27, -1},
        {"Alt and punctuation is no key", kEsc + "+", 2, 2, -1, -1},
        {"Alt and a blank", kEsc + " ", 2, 2, -1, -1},
        {"Alt and a tilde", kEsc + "~", 2, 2, -1, -1},
        {"Alt and a character beyond ASCII", kEsc + "\xc3\xa9" "x", 4, 3, -1, -1},
        {"Alt and a broken UTF-8 lead", kEsc + "\xc3" "x", 3, 2, -1, -1},
        {"Escape twice", kEsc + kEsc + "x", 3, 1, 27, -1},
        {"Escape twice, the second ending the burst", kEsc + kEsc + "[A", 2, 1, 27, -1},
        {"a pipe keeps Escape before Enter", kEsc + "\r", 0, 1, 27, -1},
        {"Escape then Enter in two reads", kEsc + "\r", 1, 1, 27, -1},
        {"Alt-Enter", kEsc + "\r", 2, 2, 0, 28},
        {"Alt-Enter as LF", kEsc + "\n", 2, 2, 0, 28},
        {"Alt-Backspace", kEsc + "\x7f", 2, 2, 0, 14},
        {"Alt-Backspace as BS", kEsc + "\b", 2, 2, 0, 14},
        {"ESC Tab: the Linux console's Shift-Tab", kEsc + "\t", 2, 2, 0, 15},
        {"Alt and another control key is no key", kEsc + "\x01", 2, 2, -1, -1},
        {"Alt and Ctrl-C is no key (the break key is seen among the bytes)", kEsc + "\x03", 2, 2, -1, -1},
        {"Alt and an arrow", kEsc + kEsc + "[A", 4, 4, 0, 72},
        {"Alt and an SS3 key", kEsc + kEsc + "OP", 4, 4, 0, 59},
        {"Alt and an rxvt key", kEsc + kEsc + "[5~", 5, 5, 0, 73},
        {"Alt-[ is the start of a sequence", kEsc + "[A", 3, 3, 0, 72},
        {"Alt-O is an SS3 start too", kEsc + "OP", 3, 3, 0, 59},
        {"lower-case o is Alt-O", kEsc + "oP", 3, 2, 0, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectDecodeBurst(c.input, false, c.burst, c.consumed, c.r0, c.r1);
        ExpectDecodeBurst(c.input, true, c.burst, c.consumed, c.r0, c.r1);
    }
    // Alt and a character whose rest has not come yet waits for it; so does
    // ESC O, the start of an SS3 sequence. Once the wait is over, ESC O is
    // Alt-Shift-O from a keyboard (Alt-o's code) and swallowed from a pipe.
    for (const std::string& input : {kEsc + "\xc3", kEsc + "O"}) ExpectDecodeBurst(input, false, 2, 0);
    ExpectDecodeBurst(kEsc + "\xc3", true, 2, 2);
    ExpectDecodeBurst(kEsc + "O", true, 2, 2, 0, 24);
    ExpectDecodeBurst(kEsc + "O", true, 0, 2);
}

TEST(DecodeKey, EscapeThenOtherByteLeavesThatByte) {
    std::string input = kEsc + "a";
    DecodedKey first = Decode(input, false);
    // Must stop the test on failure, because the substr below relies on exactly one byte having
    // been taken.
    ASSERT_EQ(first.consumed, 1);
    ExpectBoth(input.substr(1), 1, 'a');
}

struct SequenceCase {
    const char* sequence;  // after ESC
    // The second result; the first is 0. PrintTo casts it to int because a stream would print a
    // uint8_t as a character.
    uint8_t code;
};

// Readable, stable test names: "ESC[1;5A -> 72".
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << "ESC" << c.sequence << " -> " << int(c.code); }

// Holds no state. It carries the parameter, so that the lists below all run through the one TEST_P
// body.
class DecodeKeySequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(DecodeKeySequence, GivesZeroThenCode) {
    std::string seq = kEsc + GetParam().sequence;
    int len = static_cast<int>(seq.size());
    ExpectBoth(seq, len, 0, GetParam().code);
    // The same from a keyboard, in one burst or with the ESC read on its own.
    for (int burst : {1, len}) {
        // A burst of 1 means that ESC was read on its own. Unlike ESC x, which then gives Escape,
        // a real sequence must still be recognised across the two reads.
        ExpectDecodeBurst(seq, false, burst, len, 0, GetParam().code);
        ExpectDecodeBurst(seq + "x", true, burst, len, 0, GetParam().code);
    }
    // Followed by more input, only the sequence is taken.
    ExpectBoth(seq + "x", len, 0, GetParam().code);
    ExpectBoth(seq + seq, len, 0, GetParam().code);
    // Every proper prefix waits, and at the end of input is swallowed (the lone
    // ESC prefix is an Escape key).
    for (int n = 1; n < len; ++n) {
        std::string prefix = seq.substr(0, static_cast<size_t>(n));
        ExpectDecode(prefix, false, 0);
        if (n == 1) {
            ExpectDecode(prefix, true, 1, 27);
        } else {
            // All n bytes go without a result, so a cut-off sequence does not turn into typed
            // characters: ESC [ 1 ; takes 4 bytes and gives nothing.
            ExpectDecode(prefix, true, n);
        }
    }
}

// Several spellings share a code: [H, [1~ and [7~ all give 71, and [F, [4~ and [8~ all give 79.
INSTANTIATE_TEST_SUITE_P(
    Csi, DecodeKeySequence,
    testing::Values(SequenceCase{"[A", 72}, SequenceCase{"[B", 80}, SequenceCase{"[C", 77},
                    SequenceCase{"[D", 75}, SequenceCase{"[H", 71}, SequenceCase{"[F", 79},
                    SequenceCase{"[1~", 71}, SequenceCase{"[2~", 82}, SequenceCase{"[3~", 83},
                    SequenceCase{"[4~", 79}, SequenceCase{"[5~", 73}, SequenceCase{"[6~", 81},
                    SequenceCase{"[7~", 71}, SequenceCase{"[8~", 79}, SequenceCase{"[11~", 59},
                    SequenceCase{"[12~", 60}, SequenceCase{"[13~", 61}, SequenceCase{"[14~", 62},
                    SequenceCase{"[15~", 63}, SequenceCase{"[17~", 64}, SequenceCase{"[18~", 65},
                    SequenceCase{"[19~", 66}, SequenceCase{"[20~", 67}, SequenceCase{"[21~", 68},
                    SequenceCase{"[23~", 133}, SequenceCase{"[24~", 134}));

// A modifier after the semicolon is accepted but does not change the code: [1;5A gives 72 just as
// [A does. Further parameters are ignored too, and leading zeros do not matter, so 001 counts as
// 1. P to S are function keys here because a first parameter of 1 and a modifier are present; [P
// and [1P are swallowed in a later test.
INSTANTIATE_TEST_SUITE_P(
    CsiModifiers, DecodeKeySequence,
    testing::Values(SequenceCase{"[1;5A", 72}, SequenceCase{"[1;2B", 80}, SequenceCase{"[1;3C", 77},
                    SequenceCase{"[1;5D", 75}, SequenceCase{"[1;2H", 71}, SequenceCase{"[1;6F", 79},
                    SequenceCase{"[3;2~", 83}, SequenceCase{"[5;5~", 73}, SequenceCase{"[6;3~", 81},
                    SequenceCase{"[2;5~", 82}, SequenceCase{"[15;2~", 63}, SequenceCase{"[24;5~", 134},
                    SequenceCase{"[1;2P", 59}, SequenceCase{"[1;2Q", 60}, SequenceCase{"[1;5R", 61},
                    SequenceCase{"[1;3S", 62}, SequenceCase{"[1;2;3A", 72}, SequenceCase{"[001~", 71}));

// After ESC O the letters P to S need no parameter, and those given before the final letter are
// passed over: O5P gives 59 like OP.
INSTANTIATE_TEST_SUITE_P(
    Ss3, DecodeKeySequence,
    testing::Values(SequenceCase{"OP", 59}, SequenceCase{"OQ", 60}, SequenceCase{"OR", 61},
                    SequenceCase{"OS", 62}, SequenceCase{"OA", 72}, SequenceCase{"OB", 80},
                    SequenceCase{"OC", 77}, SequenceCase{"OD", 75}, SequenceCase{"OH", 71},
                    SequenceCase{"OF", 79}, SequenceCase{"O5P", 59}, SequenceCase{"O2S", 62},
                    SequenceCase{"O1;5A", 72}));

// The second [ lies in the range of bytes that normally end such a sequence. Here one more letter
// has to be taken, or ESC [ [ A would end after three bytes and leave a typed A.
INSTANTIATE_TEST_SUITE_P(
    LinuxConsole, DecodeKeySequence,
    testing::Values(SequenceCase{"[[A", 59}, SequenceCase{"[[B", 60}, SequenceCase{"[[C", 61},
                    SequenceCase{"[[D", 62}, SequenceCase{"[[E", 63}));

TEST(DecodeKey, AllFunctionKeyCodes) {
    // The numbers skip 16 and 22, and the codes below jump from 68 to 133, so neither list can be
    // computed from the index.
    const char* tilde[12] = {"11", "12", "13", "14", "15", "17", "18", "19", "20", "21", "23", "24"};
    const int codes[12] = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134};
    for (int i = 0; i < 12; ++i) {
        std::string seq = kEsc + "[" + tilde[i] + "~";
        ExpectBoth(seq, static_cast<int>(seq.size()), 0, codes[i]);
    }
}

TEST(DecodeKey, UnknownWellFormedCsiIsSwallowedWhole) {
    ExpectBoth(kEsc + "[Z", 3);             // Shift-Tab: no PC meaning here
    ExpectBoth(kEsc + "[E", 3);             // keypad 5
    ExpectBoth(kEsc + "[P", 3);             // P without a modifier parameter
    ExpectBoth(kEsc + "[9~", 4);
    ExpectBoth(kEsc + "[16~", 5);
    ExpectBoth(kEsc + "[22~", 5);
    ExpectBoth(kEsc + "[25~", 5);
    // Fourteen digits do not fit in 32 bits. The number must match no key, and the whole sequence,
    // 2 + 14 + 1 = 17 bytes, must still be consumed.
    ExpectBoth(kEsc + "[99999999999999~", 17);
    ExpectBoth(kEsc + "[~", 3);
    // An empty first parameter does not count as 1, which would have given 71.
    ExpectBoth(kEsc + "[;5~", 5);
    ExpectBoth(kEsc + "[200~", 6);          // bracketed paste start
    ExpectBoth(kEsc + "[?1;2c", 7);         // device attributes reply
    // Ends in R like [1;5R, which gives 61, but its first parameter is 12 and not 1.
    ExpectBoth(kEsc + "[12;40R", 8);        // cursor position reply
    ExpectBoth(kEsc + "[2P", 4);
    ExpectBoth(kEsc + "[1P", 4);
    ExpectBoth(kEsc + "[<0;10;20M", 11);    // SGR mouse
    ExpectBoth(kEsc + "[?1A", 5);           // private marker: not an arrow
    ExpectBoth(kEsc + "[1 A", 5);           // intermediate byte: not an arrow
    ExpectBoth(kEsc + "[ q", 4);
    ExpectBoth(kEsc + "[Zabc", 3);
    ExpectBoth(kEsc + "[[Z", 4);            // Linux console form, unknown letter
    ExpectBoth(kEsc + "O" + "x", 3);        // SS3 with an unknown final
    ExpectBoth(kEsc + "OM", 3);
}

// What a terminal sends unasked, and rxvt's endings: each is one key or
// none, and the letter typed right behind it stays a letter. From a pipe and
// from a keyboard burst that holds the report and the letter.
TEST(DecodeKey, TerminalReportsAreOneKeyOrNone) {
    struct Case {
        const char* what;
        std::string report;
        int r0, r1;  // the key it is (-1: none)
    } cases[] = {
        {"X10 mouse press", kEsc + "[M !!", -1, -1},
        {"X10 mouse report with bytes above 127", kEsc + "[M\xff\x80\xc3", -1, -1},
        {"X10 mouse report whose bytes look like a sequence", kEsc + "[M" + kEsc + "[A", -1, -1},
        {"SGR mouse press", kEsc + "[<0;10;20M", -1, -1},
        {"SGR mouse release", kEsc + "[<0;10;20m", -1, -1},
        {"urxvt mouse report", kEsc + "[32;10;5M", -1, -1},
        {"focus in", kEsc + "[I", -1, -1},
        {"focus out", kEsc + "[O", -1, -1},
        {"rxvt Shift-Insert", kEsc + "[2$", 0, 82},
        {"rxvt Shift-Home", kEsc + "[7$", 0, 71},
        {"rxvt Shift-F11", kEsc + "[23$", 0, 133},
        {"rxvt Ctrl-Delete", kEsc + "[3^", 0, 83},
        {"rxvt Ctrl-F1", kEsc + "[11^", 0, 59},
        {"rxvt Ctrl-Shift-PgUp", kEsc + "[5@", 0, 73},
        {"rxvt Ctrl-Shift-F12", kEsc + "[24@", 0, 134},
        {"rxvt Shift-Up", kEsc + "[a", 0, 72},
        {"rxvt Shift-Left", kEsc + "[d", 0, 75},
        {"rxvt Ctrl-Down", kEsc + "Ob", 0, 80},
        {"rxvt Ctrl-Right", kEsc + "Oc", 0, 77},
        {"rxvt keypad key", kEsc + "Ow", -1, -1},
        {"Linux console F5", kEsc + "[[E", 0, 63},
        {"Linux console Shift-Tab", kEsc + "\t", 0, 15},
        {"a paste begins", kEsc + "[200~", -1, -1},
        {"a paste ends", kEsc + "[201~", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int length = static_cast<int>(c.report.size());
        const std::string input = c.report + "x";
        // ESC Tab is Shift-Tab only from a keyboard.
        const bool keyboardOnly = c.report == kEsc + "\t";
        for (int burst : {0, length + 1}) {
            if (burst == 0 && keyboardOnly) continue;
            for (bool final : {false, true}) ExpectDecodeBurst(input, final, burst, length, c.r0, c.r1);
            ExpectDecodeBurst(input.substr(static_cast<size_t>(length)), true, burst == 0 ? 0 : 1, 1, 'x');
        }
    }
    // An X10 report waits for its three bytes; at the end of input what came is swallowed.
    ExpectDecode(kEsc + "[M !", false, 0);
    ExpectDecode(kEsc + "[M !", true, 5);
}

TEST(DecodeKey, PasteMarkers) {
    const struct {
        std::string input;
        PasteMark mark;
    } cases[] = {
        {kEsc + "[200~", kPasteBegins}, {kEsc + "[201~", kPasteEnds},  {kEsc + "[202~", kNoPasteMark},
        {kEsc + "[200;2~", kNoPasteMark}, {kEsc + "[?200~", kNoPasteMark}, {kEsc + "[2~", kNoPasteMark},
        {"a", kNoPasteMark},
    };
    for (const auto& c : cases) EXPECT_EQ(Decode(c.input, true).paste, c.mark) << Show(c.input);
    EXPECT_EQ(Decode(kEsc + "[20", false).consumed, 0);  // the start of a marker waits
}

TEST(DecodeKey, UnknownSequenceLeavesTheFollowingKey) {
    std::string input = kEsc + "[Z" + kEsc + "[A";
    ExpectBoth(input, 3);
    ExpectBoth(input.substr(3), 3, 0, 72);
}

TEST(DecodeKey, BrokenCsiStopsBeforeTheBadByte) {
    ExpectBoth(kEsc + "[1\x01", 3);
    ExpectBoth(kEsc + "[1;\r", 4);
    // A new ESC breaks off the old sequence: 2 bytes are dropped and the arrow behind them remains
    // whole.
    ExpectBoth(kEsc + "[" + kEsc + "[A", 2);
    ExpectBoth(kEsc + "[12\x80", 4);
    ExpectBoth(kEsc + "[\xc3\xa9", 2);
    ExpectBoth(kEsc + "[\x7f", 2);
    ExpectBoth(kEsc + "[[\x01", 3);
    ExpectBoth(kEsc + "O\x01", 2);
    ExpectBoth(kEsc + "O5\x7f", 3);
    // After ESC O a blank breaks the sequence, whereas after ESC [ it is an accepted intermediate
    // byte, as in ESC [ 1 blank A.
    ExpectBoth(kEsc + "O ", 2);
    // The bad byte then decodes on its own.
    std::string input = kEsc + "[1;" + kEsc + "[B";
    DecodedKey first = Decode(input, false);
    ASSERT_EQ(first.consumed, 4);
    ExpectBoth(input.substr(4), 3, 0, 80);
}

TEST(DecodeKey, OverlongSequenceIsCappedAt32Bytes) {
    std::string longParams = kEsc + "[" + std::string(40, '1') + "~";
    ExpectBoth(longParams, 32);
    ExpectBoth(longParams.substr(32), 1, '1');  // the rest: plain digits, then "~"
    // Exactly 32 bytes with the final byte last is still a sequence.
    std::string exact = kEsc + "[" + std::string(29, '0') + "A";
    ASSERT_EQ(exact.size(), 32u);
    ExpectBoth(exact, 32, 0, 72);
    // 32 bytes without a final byte: swallowed even when more may come.
    std::string unfinished = kEsc + "[" + std::string(30, ';');
    ExpectBoth(unfinished, 32);
    std::string ss3 = kEsc + "O" + std::string(31, '5');
    ExpectBoth(ss3, 32);
    // Alt before an overlong sequence: the first ESC counts within the 32.
    const std::string alt = kEsc + longParams;
    for (bool final : {false, true}) ExpectDecodeBurst(alt, final, static_cast<int>(alt.size()), 32);
}

TEST(DecodeKey, IncompleteSequences) {
    for (const std::string& s : {kEsc + "[", kEsc + "[1", kEsc + "[1;", kEsc + "[1;5", kEsc + "[15", kEsc + "[[",
                                 kEsc + "O", kEsc + "O5", kEsc + "[?1", kEsc + "[1 "}) {
        ExpectDecode(s, false, 0);
        // At the end of input each of these is consumed whole without a result. A lone ESC is not
        // in the list because it gives 27.
        ExpectDecode(s, true, static_cast<int>(s.size()));
    }
}

// ---- UTF-8 ----

TEST(DecodeKey, Utf8CharactersOfTheCodePage) {
    // Such a character gives one result, its code page value, with no 0 before it.
    ExpectBoth("\xc3\xa9", 2, 0x82);          // é
    ExpectBoth("\xe2\x95\x94", 3, 0xC9);      // ╔
    ExpectBoth("\xc2\xa0", 2, 0xFF);          // no-break space
    ExpectBoth("\xc3\x87", 2, 0x80);          // Ç
    ExpectBoth("\xe2\x96\xa0", 3, 0xFE);      // ■
    ExpectBoth("\xce\xb1", 2, 0xE0);          // α
    ExpectBoth("\xc3\xa9x", 2, 0x82);
    ExpectBoth("\xc3\xa9\xc3\xa9", 2, 0x82);
    ExpectBoth("\xe2\x8c\x82", 3, 0x7F);      // ⌂, the glyph of 127: a character, not Backspace
}

TEST(DecodeKey, Utf8CharactersOutsideTheCodePageAreSwallowedWhole) {
    // All bytes of a valid character go in one call, so its continuation bytes are not met later
    // as stray ones.
    ExpectBoth("\xe2\x82\xac", 3);            // €
    ExpectBoth("\xf0\x9f\x98\x80", 4);        // emoji
    ExpectBoth("\xf0\x9f\x98\x80z", 4);
    ExpectBoth("\xe2\x98\xba", 3);            // ☺ is a glyph but no typed character
    ExpectBoth("\xc2\x85", 2);                // C1 control
    ExpectBoth("\xf4\x8f\xbf\xbf", 4);        // U+10FFFF
    ExpectBoth("\xef\xbb\xbf", 3);            // BOM
}

TEST(DecodeKey, InvalidUtf8TakesOneByte) {
    // Taking a single byte lets decoding pick up again at the next one: of C3 C3 A9 the first C3
    // is dropped, and the rest is still a good character.
    ExpectBoth("\x80", 1);                    // stray continuation
    ExpectBoth("\xbf\xbf", 1);
    ExpectBoth("\xc0\x80", 1);                // overlong lead
    ExpectBoth("\xc1\xbf", 1);
    ExpectBoth("\xe0\x80\x80", 1);            // overlong 3-byte
    ExpectBoth("\xe0\x9f\xbf", 1);
    ExpectBoth("\xf0\x80\x80\x80", 1);        // overlong 4-byte
    ExpectBoth("\xf0\x8f\xbf\xbf", 1);
    ExpectBoth("\xed\xa0\x80", 1);            // surrogate
    ExpectBoth("\xf4\x90\x80\x80", 1);        // above U+10FFFF
    ExpectBoth("\xf5\x80\x80\x80", 1);        // bad leads
    ExpectBoth("\xf8", 1);
    ExpectBoth("\xff", 1);
    ExpectBoth("\xfe\xff", 1);
    // The literal is split because A is a hex digit and would otherwise join the escape before it.
    ExpectBoth("\xc3" "A", 1);                // lead then a non-continuation
    // Even with a good second byte, just the lead is dropped; 95 is then a stray continuation for
    // the next call, and A follows.
    ExpectBoth("\xe2\x95" "A", 1);
    ExpectBoth("\xf0\x9f\x98" "A", 1);
    ExpectBoth("\xc3\xc3\xa9", 1);
    // After the bad lead the next byte decodes on its own.
    ExpectBoth(std::string("\xc3" "A").substr(1), 1, 'A');
}

TEST(DecodeKey, IncompleteUtf8) {
    for (const std::string& s : {std::string("\xc3"), std::string("\xe2"), std::string("\xe2\x95"),
                                 std::string("\xf0"), std::string("\xf0\x9f"), std::string("\xf0\x9f\x98")}) {
        ExpectDecode(s, false, 0);
        // Input that merely ends too early is consumed whole, unlike the invalid input above,
        // which loses one byte at a time.
        ExpectDecode(s, true, static_cast<int>(s.size()));
    }
    // An invalid second byte is known bad at once, without waiting.
    ExpectBoth("\xe0\x80", 1);
    // ED allows a second byte up to 9F, since higher ones would encode surrogates, so A0 is
    // refused before a third byte arrives.
    ExpectBoth("\xed\xa0", 1);
}

TEST(DecodeKey, EveryCodePageCharacterTypedAsUtf8) {
    // The two-byte and three-byte encodings of all 128 upper-half glyphs.
    const uint16_t upper[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
        0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
        0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
        0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
        0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
        0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
        0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
        0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
        0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
        0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
    };
    for (int i = 0; i < 128; ++i) {
        uint32_t cp = upper[i];
        std::string s;
        // Two bytes carry 11 bits, hence the limit of 0x800. 0x00E9 becomes C3 A9, and 0x2554
        // becomes E2 95 94 in the branch below. The table's 16-bit entries need no four-byte form.
        if (cp < 0x800) {
            s += static_cast<char>(0xC0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
        // The place in the table is the expected code: 0x00E9 stands at index 2 and gives 0x82.
        ExpectBoth(s, static_cast<int>(s.size()), 0x80 + i);
    }
}

// ---- Properties over arbitrary input ----

TEST(DecodeKey, ArbitraryInputAlwaysMakesProgressWhenFinal) {
    // A fixed seed repeats the same inputs on each run, so a failure can be reproduced.
    std::mt19937 rng(12345);
    const uint8_t interesting[] = {0, 1, 8, 10, 13, 27, '[', 'O', ';', '1', '5', '~', 'A', 'P', 0x7f,
                                   0x80, 0xbf, 0xc3, 0xa9, 0xe2, 0x95, 0xf0, 0x9f, 0xff, ' ', '?'};
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 1 to 40, so some inputs are longer than the limit of 32 bytes checked
        // below.
        int count = 1 + static_cast<int>(rng() % 40);
        std::vector<uint8_t> bytes(static_cast<size_t>(count));
        for (auto& b : bytes) {
            // About half the bytes come from the list above. Purely random ones would seldom form
            // the beginning of a sequence or a multi-byte character.
            b = (rng() % 2) ? interesting[rng() % sizeof interesting] : static_cast<uint8_t>(rng());
        }
        const int burst = static_cast<int>(rng() % static_cast<unsigned>(count + 1));
        for (bool final : {false, true}) {
            DecodedKey key = DecodeKey(bytes.data(), count, final, burst);
            ASSERT_GE(key.consumed, final ? 1 : 0);
            ASSERT_LE(key.consumed, count);
            ASSERT_LE(key.consumed, 32);
            ASSERT_GE(key.resultCount, 0);
            ASSERT_LE(key.resultCount, 2);
            if (key.consumed == 0) { ASSERT_EQ(key.resultCount, 0); }
            if (key.resultCount == 2) { ASSERT_EQ(key.results[0], 0); }
            // A lone 0 would make a caller take the next key's code as the second half of a
            // special key.
            if (key.resultCount == 1) { ASSERT_NE(key.results[0], 0); }
            // Waiting is only allowed when the input could still grow into a key.
            if (key.consumed == 0) { ASSERT_TRUE(bytes[0] == 27 || bytes[0] >= 0xC2) << int(bytes[0]); }
        }
    }
}

TEST(DecodeKey, DecodingAStreamConsumesEverything) {
    std::string stream = "ab\r\n" + kEsc + "[A" + kEsc + "[1;5C" + "\xc3\xa9" + kEsc + "[Z" + "\xe2\x82\xac" +
                         kEsc + "OP" + kEsc + "x" + "\x7f" + std::string(1, '\0') + "z" + kEsc;
    std::vector<uint8_t> bytes = Bytes(stream);
    std::vector<int> results;
    size_t pos = 0;
    while (pos < bytes.size()) {
        // The whole rest is passed as final, so the ESC at the very end gives 27 instead of a
        // wait. With burst 0, as from a pipe, ESC x gives Escape and then x, not an Alt code.
        DecodedKey key = DecodeKey(bytes.data() + pos, static_cast<int>(bytes.size() - pos), true, 0);
        // Guards the loop: with nothing consumed, pos would stand still and the loop would not
        // end.
        ASSERT_GE(key.consumed, 1);
        for (int i = 0; i < key.resultCount; ++i) results.push_back(key.results[i]);
        pos += static_cast<size_t>(key.consumed);
    }
    // CR and LF each give a 13. ESC [ Z, the euro sign and the NUL add nothing, so 0 59 comes
    // straight after 0x82, and z straight after the 8 of Backspace.
    std::vector<int> expected = {'a', 'b', 13, 13, 0, 72, 0, 77, 0x82, 0, 59, 27, 'x', 8, 'z', 27};
    EXPECT_EQ(results, expected);
}

}  // namespace
