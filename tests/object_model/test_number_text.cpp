/*
 * Checks the conversions between numbers and text against the standard library and hand-worked
 * tables. Writers fill a caller's buffer and return the end of the text without terminating it;
 * the float reader returns the position after the number, or null when there is none. Written
 * floats are compared with printf's text and then read again, so the writer and the reader are
 * also held to each other. Random inputs come from fixed seeds, so a failing case comes back on
 * the next run.
 */
#include "object_model/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using namespace number_text;

namespace {

// What printf's "%f" gives, upper-cased as the store keeps it.
std::string PrintfText(float value) {
    // The longest result is -FLT_MAX: a sign, 39 digits, the point and six decimals make 47
    // characters plus the terminator.
    char text[128];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    // Only infinities and NaNs contain letters, so "inf" becomes "INF" and ordinary numbers pass
    // unchanged.
    for (char* p = text; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    return text;
}

std::string Written(float value) {
    char text[kFloatTextSize];
    // The returned end bounds the string, as the buffer holds no terminator.
    return std::string(text, WriteFloat(text, value));
}

// The text, checking on the way that the read-back value the writer gives is what reading
// that text gives, bit for bit (any NaN for a NaN, with its sign).
std::string WrittenAndReadBack(float value) {
    // One character more than the writer needs, for the terminator that ReadFloat relies on to
    // find the end.
    char text[kFloatTextSize + 1];
    // A recognisable start value, so a writer that forgets to set the result is noticed.
    float readBack = 42.0f;
    char* end = WriteFloat(text, value, readBack);
    *end = '\0';
    float read = 0.0f;
    // This must be EXPECT, since ASSERT cannot be used in a function that returns a value. Callers
    // that loop therefore check HasFailure themselves.
    EXPECT_NE(ReadFloat(text, read), nullptr) << text;
    // A NaN is unequal even to itself and the text does not carry its payload, so only its kind
    // and its sign can be compared.
    if (std::isnan(read)) {
        EXPECT_TRUE(std::isnan(readBack)) << text;
        EXPECT_EQ(std::signbit(readBack), std::signbit(read)) << text;
    } else {
        // Comparing bits tells -0.0 from 0.0, which == does not. For example -0.0000004 is written
        // as "-0.000000", and the read-back value must then be -0.0, not the original number.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(readBack), std::bit_cast<std::uint32_t>(read))
            << text;
    }
    return text;
}

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNan = std::numeric_limits<float>::quiet_NaN();

}  // namespace

TEST(WriteFloat, MatchesPrintfAndReadsBackOnEdgeValues) {
    const float values[] = {0.0f,
                            -0.0f,
                            1.25f,
                            0.0000004f,
                            -0.0000004f,
                            0.0000005f,
                            0.0078125f,  // a tie at the sixth decimal: to even, 0.007812
                            0.0234375f,  // a tie rounding up, 0.023438
                            123.456789f,
                            -299.999f,
                            350.0f,
                            16777216.0f,
                            1e20f,
                            4294967040.0f,            // the last float below 2^32
                            4294967296.0f,            // 2^32
                            18446742974197923840.0f,  // the last float below 2^64
                            18446744073709551616.0f,  // 2^64: beyond 64-bit integer digits
                            std::numeric_limits<float>::denorm_min(),
                            FLT_MIN,
                            FLT_MAX,
                            -FLT_MAX,
                            kInf,
                            -kInf,
                            kNan,
                            -kNan};
    for (float value : values) {
        EXPECT_EQ(Written(value), PrintfText(value)) << value;
        EXPECT_EQ(WrittenAndReadBack(value), PrintfText(value)) << value;
    }
}

TEST(WriteFloat, MatchesPrintfAndReadsBackOnEveryTieAndRandomBitPatterns) {
    // Ties at the sixth decimal are exactly the odd multiples of 1/128.
    for (int k = -40000; k <= 40000; ++k) {
        // Exact for this whole range, because k fits in a float's 24 significant bits and dividing
        // by a power of two only changes the exponent. For k = 3 the value is 0.0234375, halfway
        // between 0.023437 and 0.023438.
        const float value = static_cast<float>(k) / 128.0f;
        ASSERT_EQ(Written(value), PrintfText(value)) << k;
        ASSERT_EQ(WrittenAndReadBack(value), PrintfText(value)) << k;
        // Failures inside WrittenAndReadBack do not stop the loop; without this, one fault could
        // be reported tens of thousands of times.
        if (HasFailure()) return;
    }
    std::mt19937 random(20240601);
    for (int i = 0; i < 300000; ++i) {
        // Any 32-bit pattern can come up, including denormals, infinities and NaNs. Failures print
        // the pattern because a decimal value would not identify a NaN.
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        ASSERT_EQ(Written(value), PrintfText(value)) << std::bit_cast<std::uint32_t>(value);
        ASSERT_EQ(WrittenAndReadBack(value), PrintfText(value))
            << std::bit_cast<std::uint32_t>(value);
        if (HasFailure()) return;
    }
}

TEST(WriteFloat, ReadsBackWhatTheTextGivesForGameSizedValues) {
    // Arena coordinates and angles, and values below one, where most texts are rounded.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> arena(-1000.0f, 1000.0f);
    std::uniform_real_distribution<float> small(-1.0f, 1.0f);
    for (int i = 0; i < 200000; ++i) {
        // The returned text is not needed: the checks are made inside the helper.
        WrittenAndReadBack(arena(random));
        WrittenAndReadBack(small(random));
        if (HasFailure()) return;
    }
}

TEST(WriteInt, MatchesPrintf) {
    // The two minimum values matter most, as their magnitude is one more than the maximum of the
    // same width, so plain negation would overflow.
    const std::int64_t values[] = {0,
                                   -5,
                                   7,
                                   2147483647,
                                   -2147483647 - 1,
                                   std::numeric_limits<std::int64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min()};
    for (std::int64_t value : values) {
        char text[kIntTextSize];
        // The longest text, the 64-bit minimum, takes 20 characters and the terminator.
        char expected[32];
        std::snprintf(expected, sizeof expected, "%lld", static_cast<long long>(value));
        EXPECT_EQ(std::string(text, WriteInt(text, value)), expected);
    }
}

struct FloatCase {
    const char* text;
    bool found;
    float value;
    int used;  // characters taken by the number, white space included; -1 for all
};

TEST(ReadFloat, ReadsTheNumberAtTheFrontOfTheText) {
    // An exponent counts only if digits follow it, so "1E" uses one character. Range is judged on
    // the whole value, not on the exponent: "0.0000001E47" is 1e40 and becomes infinity, while
    // "0.0000001E45" is 1e38 and still fits. Out-of-range numbers count as found and use up their
    // full text.
    const FloatCase cases[] = {
        {"1.25", true, 1.25f, 4},
        {"  -3.5", true, -3.5f, 6},
        {"\t\n+2", true, 2.0f, 4},
        {"12.5ABC", true, 12.5f, 4},
        {".5", true, 0.5f, 2},
        {"5.", true, 5.0f, 2},
        {"1E3", true, 1000.0f, 3},
        {"1E", true, 1.0f, 1},
        {"0X1A", true, 0.0f, 1},  // decimal only
        {"ABC", false, 0.0f, 0},
        {"", false, 0.0f, 0},
        {"-", false, 0.0f, 0},
        {".", false, 0.0f, 0},
        {"+-1", false, 0.0f, 0},
        {"- 1", false, 0.0f, 0},
        {"1E99", true, kInf, 4},
        {"-1E99", true, -kInf, 5},
        {"1E-99", true, 0.0f, 5},
        {"1E-40", true, 1e-40f, 5},
        {"123456789012345678901234567890123456789012345678901234567890", true, kInf, -1},
        {"0.00000000000000000000000000000000000000000000000000001", true, 0.0f, -1},
        {"0.0000001E47", true, kInf, -1},
        {"0.0000001E45", true, 1e38f, -1},
        {"1000E-50", true, 0.0f, -1},
        {"INF", true, kInf, 3},
        {"-INFINITY", true, -kInf, 9},
    };
    for (const FloatCase& c : cases) {
        // When no number is found the output must stay untouched, and 42 makes that visible
        // because no case expects it.
        float value = 42.0f;
        const char* end = ReadFloat(c.text, value);
        if (!c.found) {
            EXPECT_EQ(end, nullptr) << c.text;
            EXPECT_EQ(value, 42.0f) << c.text;
            // A null end cannot be used for the length check below.
            continue;
        }
        ASSERT_NE(end, nullptr) << c.text;
        EXPECT_EQ(end - c.text, c.used < 0 ? static_cast<int>(std::strlen(c.text)) : c.used)
            << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(ReadFloat, OutOfRangeKeepsTheSignAndNanReadsAsNan) {
    float value = 1.0f;
    ASSERT_NE(ReadFloat("-1E-99", value), nullptr);
    EXPECT_EQ(value, 0.0f);
    // The comparison above also accepts +0.0, so the sign needs its own check.
    EXPECT_TRUE(std::signbit(value));
    ASSERT_NE(ReadFloat("NAN", value), nullptr);
    EXPECT_TRUE(std::isnan(value));
    ASSERT_NE(ReadFloat("-NAN", value), nullptr);
    EXPECT_TRUE(std::isnan(value));
}

TEST(ReadFloat, GivesTheNearestFloatToEverySixDecimalText) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> arena(-1000.0f, 1000.0f);
    for (int i = 0; i < 100000; ++i) {
        const std::string text = PrintfText(arena(random));
        float value = 0.0f;
        ASSERT_NE(ReadFloat(text.c_str(), value), nullptr);
        ASSERT_EQ(value, std::strtof(text.c_str(), nullptr)) << text;
    }
}

// The correctly rounded float of a text, as from_chars gives it.
float Nearest(const std::string& text) {
    // from_chars accepts no leading white space or plus sign and leaves the value alone when the
    // text is out of range, so callers must pass plain decimals within float range.
    float value = 0.0f;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

TEST(ReadFloat, RoundsPlainDecimalsCorrectlyIncludingTiesBetweenFloats) {
    // Ties between two floats go to the even one. Then texts just off such a tie whose nearest
    // double is the tie itself: narrowing that double would round the wrong way.
    const char* ties[] = {
        "16777217",
        "16777219",
        "33554434",
        "33554438",
        "-16777217",
        "16777217.0",
        "26.41106128692627",
        "-26.41106128692627",
        "16.8142671585083",
        "480.7483673095703",
        "13.29819917678833",
        "264.5456085205078",
        "147.5702133178711",
        "0.1",
        "0.3",
        "340282346638528859811704183484516925440",
        "0.000000000000000000000000000000000000011754943508222875",
    };
    for (const char* text : ties) {
        float value = 0.0f;
        ASSERT_NE(ReadFloat(text, value), nullptr) << text;
        EXPECT_EQ(value, Nearest(text)) << text;
    }
    std::mt19937 random(5);
    for (int i = 0; i < 200000; ++i) {
        std::string text = random() % 2 ? "-" : "";
        // Between 1 and 19 digits; any number of 19 digits still fits in an unsigned 64-bit
        // integer.
        const int digits = 1 + static_cast<int>(random() % 19);
        // The point may fall before any digit or after the last. Three digits with point 0 give a
        // text like ".123", with point 1 "1.23"; with point 3 the loop below ends before reaching
        // it and the text is a plain integer.
        const int point = static_cast<int>(random() % (digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point) text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        float value = 0.0f;
        ASSERT_NE(ReadFloat(text.c_str(), value), nullptr) << text;
        // Bits are compared so that a text such as "-0.0" must keep its sign.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(Nearest(text)))
            << text;
    }
}

TEST(ReadFloats, StopsAtTheFirstMissingNumber) {
    struct Case {
        const char* text;
        int read;
    };
    // White space is skipped in front of a number but not in front of a comma, so "1, 2,3" gives
    // three numbers and "1 ,2" only one. A fifth number is left unread because four were asked
    // for.
    const Case cases[] = {{"1,2,3,4", 4}, {"1,2", 2},  {"", 0},     {"X", 0},        {"1;2", 1},
                          {"1, 2,3", 3},  {"1 ,2", 1}, {"1,,3", 1}, {"1,2,3,4,5", 4}};
    for (const Case& c : cases) {
        // No case contains -1, so an element that still holds it was not written.
        float out[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
        ASSERT_EQ(ReadFloats(c.text, out, 4), c.read) << c.text;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], i < c.read ? static_cast<float>(i + 1) : -1.0f) << c.text;
    }
}

// The same text is read at both widths, since the limit at which it saturates differs.
struct IntCase {
    const char* text;
    std::int64_t as32;
    std::int64_t as64;
};

TEST(ReadInt, FollowsAtoiAndSaturatesOverlongNumbers) {
    constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kMin32 = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
    // Text without a number gives 0, which cannot be told from a real zero. "2147483648" is one
    // past the 32-bit maximum, so it saturates there but is exact in 64 bits. Saturation depends
    // on the value and not on the length: forty characters of leading zeros ending in 1 still read
    // as 1.
    const IntCase cases[] = {
        {"12AB", 12, 12},
        {"-5", -5, -5},
        {"  +7", 7, 7},
        {"\t\n\v\f\r42", 42, 42},
        {"0042", 42, 42},
        {"ABC", 0, 0},
        {"", 0, 0},
        {"-", 0, 0},
        {"--5", 0, 0},
        {"+ 5", 0, 0},
        {"1.9", 1, 1},
        {"2147483647", kMax32, 2147483647},
        {"2147483648", kMax32, 2147483648},
        {"-2147483648", kMin32, -2147483648},
        {"-2147483649", kMin32, -2147483649},
        {"9223372036854775807", kMax32, kMax64},
        {"9223372036854775808", kMax32, kMax64},
        {"-9223372036854775808", kMin32, kMin64},
        {"-9223372036854775809", kMin32, kMin64},
        {"99999999999999999999999999999999999999", kMax32, kMax64},
        {"-99999999999999999999999999999999999999", kMin32, kMin64},
        {"0000000000000000000000000000000000000001", 1, 1},
    };
    for (const IntCase& c : cases) {
        EXPECT_EQ(ReadInt32(c.text), c.as32) << c.text;
        EXPECT_EQ(ReadInt64(c.text), c.as64) << c.text;
    }
}
