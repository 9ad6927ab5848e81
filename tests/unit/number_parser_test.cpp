/*
 * Checks how a token becomes a 32-bit signed number, and which tokens are refused. Two
 * parameterised suites run tables of good and bad tokens through Parse, which supplies the length;
 * the plain tests cover explicit lengths, the values around both limits and very long digit runs.
 * A good token is an optional single sign, then decimal digits or '$' and hex digits, with nothing
 * before, between or after.
 */
#include "number_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

namespace {

bool Parse(const char* text, int32_t& value) {
    return ParseNumber(text, static_cast<int>(std::strlen(text)), value);
}

// Test names show the token in ASCII: other bytes as \xNN, a blank as \x20.
std::string Printable(const char* text) {
    if (*text == 0) return "(empty)";
    std::string out;
    for (const char* p = text; *p; ++p) {
        // Where char is signed, byte 0xEF would be negative and %02X would print it as FFFFFFEF.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c > ' ' && c < 127) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

struct ValidCase {
    const char* text;
    int32_t value;
};
// Googletest finds PrintTo through the argument's namespace, so it must stay beside ValidCase;
// without it the struct would be printed as raw bytes.
void PrintTo(const ValidCase& c, std::ostream* os) { *os << Printable(c.text) << " = " << c.value; }

struct InvalidCase {
    const char* text;
};
void PrintTo(const InvalidCase& c, std::ostream* os) { *os << Printable(c.text); }

class ParseNumberValid : public testing::TestWithParam<ValidCase> {};

TEST_P(ParseNumberValid, Parses) {
    // No row of the table expects 12345, so a parse that returned true without storing a result
    // would fail.
    int32_t value = 12345;
    ASSERT_TRUE(Parse(GetParam().text, value)) << GetParam().text;
    EXPECT_EQ(value, GetParam().value) << GetParam().text;
}

// Decimal must fit the signed range, while hex may fill all 32 bits and is taken as a bit pattern:
// $FFFFFFFF is -1, and the minus then turns it into 1. Leading zeros do not count towards either
// limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseNumberValid,
    testing::Values(ValidCase{"0", 0}, ValidCase{"-0", 0}, ValidCase{"+0", 0}, ValidCase{"7", 7},
                    ValidCase{"+7", 7}, ValidCase{"-7", -7}, ValidCase{"007", 7}, ValidCase{"-007", -7},
                    ValidCase{"1234567890", 1234567890}, ValidCase{"2147483647", 2147483647},
                    ValidCase{"+2147483647", 2147483647}, ValidCase{"-2147483647", -2147483647},
                    ValidCase{"-2147483648", INT32_MIN}, ValidCase{"0000000000002147483647", 2147483647},
                    ValidCase{"-0000000000002147483648", INT32_MIN}, ValidCase{"$0", 0}, ValidCase{"$10", 16},
                    ValidCase{"$ff", 255}, ValidCase{"$FF", 255}, ValidCase{"$aBcD", 0xABCD},
                    ValidCase{"$7FFFFFFF", 2147483647}, ValidCase{"$FFFFFFFF", -1},
                    ValidCase{"$ffffffff", -1}, ValidCase{"$80000000", INT32_MIN},
                    ValidCase{"$000000001", 1}, ValidCase{"$0000000000FFFFFFFF", -1},
                    ValidCase{"+$10", 16}, ValidCase{"-$10", -16}, ValidCase{"-$FFFFFFFF", 1},
                    ValidCase{"-$80000000", INT32_MIN}, ValidCase{"-$7FFFFFFF", -2147483647},
                    ValidCase{"-$0", 0}, ValidCase{"$DEADBEEF", static_cast<int32_t>(0xDEADBEEFu)}));

class ParseNumberInvalid : public testing::TestWithParam<InvalidCase> {};

TEST_P(ParseNumberInvalid, Rejects) {
    int32_t value = 12345;
    EXPECT_FALSE(Parse(GetParam().text, value)) << Printable(GetParam().text);
}

// Covers missing digits, stray characters, blanks, doubled or misplaced signs, and values out of
// range. 2147483648 is refused without a minus, and $100000000 needs a 33rd bit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseNumberInvalid,
    testing::Values(InvalidCase{""}, InvalidCase{"+"}, InvalidCase{"-"}, InvalidCase{"$"}, InvalidCase{"-$"},
                    InvalidCase{"+$"}, InvalidCase{"12a"}, InvalidCase{"a12"}, InvalidCase{"1 2"}, InvalidCase{" 1"},
                    InvalidCase{"1 "}, InvalidCase{"0x10"}, InvalidCase{"--1"}, InvalidCase{"+-1"}, InvalidCase{"-+1"},
                    InvalidCase{"$G"}, InvalidCase{"$1G"}, InvalidCase{"$-1"}, InvalidCase{"$+1"}, InvalidCase{"$$1"},
                    InvalidCase{"1$"}, InvalidCase{"2147483648"}, InvalidCase{"-2147483649"},
                    InvalidCase{"+2147483648"}, InvalidCase{"99999999999999999999999999"},
                    InvalidCase{"-99999999999999999999999999"}, InvalidCase{"$100000000"},
                    InvalidCase{"-$100000000"}, InvalidCase{"$FFFFFFFFFFFFFFFFFFFFFFFF"}, InvalidCase{"1.5"},
                    InvalidCase{"1e3"}, InvalidCase{"\xef\xbc\x91"} /* fullwidth 1 */, InvalidCase{"\xff"},
                    InvalidCase{"$ 1"}));

TEST(ParseNumber, UsesOnlyTheGivenLength) {
    int32_t value = 0;
    // Reading on to the 'a' would make the token invalid. Below, "$1F" gives 16 + 15 = 31, and
    // "-5" cut to length 1 is a sign without digits.
    ASSERT_TRUE(ParseNumber("123abc", 3, value));
    EXPECT_EQ(value, 123);
    ASSERT_TRUE(ParseNumber("$1F zz", 3, value));
    EXPECT_EQ(value, 31);
    EXPECT_FALSE(ParseNumber("123", 0, value));
    EXPECT_FALSE(ParseNumber("-5", 1, value));
}

TEST(ParseNumber, EveryDecimalAroundTheLimits) {
    char text[32];
    // The upper bound is widened before adding, as INT32_MAX + 20 would overflow an int. Of the 41
    // values, the first 21 must parse.
    for (int64_t v = INT32_MAX - 20; v <= static_cast<int64_t>(INT32_MAX) + 20; ++v) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
        int32_t value = 0;
        EXPECT_EQ(Parse(text, value), v <= INT32_MAX) << text;
        if (v <= INT32_MAX) { EXPECT_EQ(value, v); }
    }
    // Here the lower bound needs widening first, since subtracting from INT32_MIN would overflow.
    for (int64_t v = static_cast<int64_t>(INT32_MIN) - 20; v <= INT32_MIN + 20; ++v) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
        int32_t value = 0;
        EXPECT_EQ(Parse(text, value), v >= INT32_MIN) << text;
        if (v >= INT32_MIN) { EXPECT_EQ(value, v); }
    }
}

TEST(ParseNumber, HugeInputsDoNotOverflow) {
    // UBSan checks that no signed arithmetic overflows on the way to false.
    int32_t value = 0;
    // The first ten digits are exactly INT32_MAX, so the range is exceeded only from the eleventh
    // digit on.
    EXPECT_FALSE(Parse("21474836470000000000000000000000000000000000000000", value));
    EXPECT_FALSE(Parse("$FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", value));
}

}  // namespace
