#include "object_model/number_text.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>

namespace number_text {
namespace {

// The classic locale's white space, as isspace gives it there.
bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

char* Copy(char* out, const char* text) {
    while (*text) *out++ = *text++;
    return out;
}

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void PutPair(char* at, std::uint32_t pair) {
    std::memcpy(at, kPairs + 2 * pair, 2);
}

// from_chars leaves the value alone when the number is beyond the float range, where strtof
// gives infinity for a huge number and zero for a tiny one. Which of the two it is follows
// from the decimal exponent of the first significant digit; text..end is the number that
// from_chars matched, so it is well formed.
float OutOfRange(const char* text, const char* end) {
    const char* p = text;
    const bool negative = *p == '-';
    if (negative) ++p;
    long long lead = 0;
    bool significant = false;
    for (; p < end && IsDigit(*p); ++p) {
        if (significant)
            ++lead;
        else if (*p != '0')
            significant = true;
    }
    if (p < end && *p == '.') {
        for (++p; p < end && IsDigit(*p); ++p) {
            if (significant) continue;
            --lead;
            if (*p != '0') significant = true;
        }
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p < end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
        long long exponent = 0;
        for (; p < end && IsDigit(*p); ++p)
            if (exponent < 1000000) exponent = exponent * 10 + (*p - '0');
        lead += negativeExponent ? -exponent : exponent;
    }
    const float magnitude =
        significant && lead >= 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    return negative ? -magnitude : magnitude;
}

const char* ReadFloatIn(const char* p, const char* end, float& value) {
    while (IsSpace(*p)) ++p;
    // from_chars takes a minus sign but not a plus.
    if (*p == '+') {
        ++p;
        if (*p == '-') return nullptr;
    }
    float parsed = 0.0f;
    const auto [next, error] = std::from_chars(p, end, parsed, std::chars_format::general);
    if (error == std::errc::invalid_argument) return nullptr;
    if (error == std::errc::result_out_of_range) parsed = OutOfRange(p, next);
    value = parsed;
    return next;
}

template <typename T>
T ReadInt(const char* p) {
    using U = std::make_unsigned_t<T>;
    while (IsSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const U limit = static_cast<U>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
    U magnitude = 0;
    for (; IsDigit(*p); ++p) {
        const U digit = static_cast<U>(*p - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (!negative) return static_cast<T>(magnitude);
    return magnitude == 0 ? 0 : static_cast<T>(-static_cast<T>(magnitude - 1) - 1);
}

}  // namespace

// to_chars(fixed, 6) gives these texts too, but the store writes a number on every set, and
// the library takes five times as long: 84.3 ns a float against 17.0 ns here in one run of
// bench_object_model (BM_WriteFloat_ToChars, BM_WriteFloat), 602 instructions against 103
// under callgrind. Floats below 2^64 are therefore written here; larger ones are whole
// numbers, rare in a game, and left to the library.
char* WriteFloat(char* out, float value, float& readBack) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const bool negative = (bits >> 31) != 0;
    const std::uint32_t biased = (bits >> 23) & 0xFF;
    const std::uint32_t mantissa = bits & 0x7FFFFF;
    if (biased == 0xFF) {
        if (negative) *out++ = '-';
        const float read = mantissa != 0 ? std::numeric_limits<float>::quiet_NaN()
                                         : std::numeric_limits<float>::infinity();
        readBack = negative ? -read : read;
        return Copy(out, mantissa != 0 ? "NAN" : "INF");
    }
    // From 2^32 on floats are whole numbers, which the text holds exactly.
    if (biased >= 127 + 64) {
        readBack = value;
        return std::to_chars(out, out + kFloatTextSize, value, std::chars_format::fixed, 6).ptr;
    }
    if (negative) *out++ = '-';
    if (biased >= 127 + 32) {
        const std::uint64_t whole = std::uint64_t{mantissa | 0x800000} << (biased - 150);
        out = std::to_chars(out, out + kFloatTextSize, whole).ptr;
        std::memcpy(out, ".000000", 7);
        readBack = value;
        return out + 7;
    }

    // Below 2^32 the magnitude times 10^6 is exact in a double (24 bits times 20) and below
    // 2^52, where adding and taking away 2^52 rounds it to a whole number of millionths, to
    // nearest with ties to even, as printf rounds; doubles must not be worked any wider.
    static_assert(FLT_EVAL_METHOD == 0);
    constexpr double kTwoTo52 = 4503599627370496.0;
    const double scaled = static_cast<double>(negative ? -value : value) * 1e6;
    const double rounded = (scaled + kTwoTo52) - kTwoTo52;
    const auto millionths = static_cast<std::uint64_t>(rounded);
    const auto whole = static_cast<std::uint32_t>(millionths / 1000000u);
    const auto micros = static_cast<std::uint32_t>(millionths % 1000000u);
    // Arena coordinates and angles have at most three whole digits.
    if (whole < 10) {
        *out++ = static_cast<char>('0' + whole);
    } else if (whole < 100) {
        PutPair(out, whole);
        out += 2;
    } else if (whole < 1000) {
        *out = static_cast<char>('0' + whole / 100);
        PutPair(out + 1, whole % 100);
        out += 3;
    } else {
        out = std::to_chars(out, out + kFloatTextSize, whole).ptr;
    }
    *out = '.';
    PutPair(out + 1, micros / 10000);
    PutPair(out + 3, micros / 100 % 100);
    PutPair(out + 5, micros % 100);

    // Reading the text gives value itself when the text holds it exactly, and otherwise the
    // float nearest to millionths / 10^6. Both are exact doubles and the division rounds
    // correctly, so narrowing its result gives that float unless the double lands on a midpoint
    // between two floats, which for none of the 2^32 floats it does (checked once, one by one,
    // against ReadFloat).
    if (rounded == scaled) {
        readBack = value;
    } else {
        const float read = static_cast<float>(rounded / 1e6);
        readBack = negative ? -read : read;
    }
    return out + 7;
}

char* WriteFloat(char* out, float value) {
    float readBack;
    return WriteFloat(out, value, readBack);
}

char* WriteInt(char* out, std::int64_t value) {
    return std::to_chars(out, out + kIntTextSize, value).ptr;
}

const char* ReadFloat(const char* text, float& value) {
    return ReadFloatIn(text, text + std::strlen(text), value);
}

int ReadFloats(const char* text, float* out, int count) {
    const char* const end = text + std::strlen(text);
    const char* p = text;
    int read = 0;
    while (read < count) {
        if (read > 0) {
            if (*p != ',') break;
            ++p;
        }
        float value = 0.0f;
        const char* next = ReadFloatIn(p, end, value);
        if (next == nullptr) break;
        out[read++] = value;
        p = next;
    }
    return read;
}

std::int32_t ReadInt32(const char* text) {
    return ReadInt<std::int32_t>(text);
}
std::int64_t ReadInt64(const char* text) {
    return ReadInt<std::int64_t>(text);
}

}  // namespace number_text
