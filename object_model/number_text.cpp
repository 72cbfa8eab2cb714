#include "object_model/number_text.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>

namespace number_text {
namespace {

// The integer part of every finite float fits 128 bits, so it is printed exactly.
__extension__ typedef unsigned __int128 Wide;

// The classic locale's white space, as isspace gives it there.
bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void WritePair(char* out, unsigned pair) {
    std::memcpy(out, kPairs + 2 * pair, 2);
}

char* Copy(char* out, const char* text) {
    while (*text) *out++ = *text++;
    return out;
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

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                   1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

// The texts the store writes ("-123.456787") take a short road: at most 19 digits and no
// exponent make an exact integer over an exact power of ten, so one double division rounds
// correctly. Narrowing that to float rounds a second time, which can only go wrong when the
// double lands on a midpoint between two floats; those, and everything else unusual, are left
// to from_chars. Returns nullptr when it does not take the text.
const char* ReadPlainDecimal(const char* p, const char* end, float& value) {
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    std::uint64_t digits = 0;
    int count = 0;
    for (; p < end && IsDigit(*p); ++p, ++count) {
        if (count == 19) return nullptr;
        digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    int decimals = 0;
    if (p < end && *p == '.') {
        for (++p; p < end && IsDigit(*p); ++p, ++count, ++decimals) {
            if (count == 19) return nullptr;
            digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
        }
    }
    if (count == 0 || (p < end && (*p == 'e' || *p == 'E'))) return nullptr;
    if (digits > (std::uint64_t{1} << 53)) return nullptr;
    const double exact = static_cast<double>(digits) / kPowersOfTen[decimals];
    float narrowed = 0.0f;
    if (exact != 0.0) {
        if (exact < static_cast<double>(std::numeric_limits<float>::min()) ||
            exact > static_cast<double>(std::numeric_limits<float>::max()))
            return nullptr;
        // The 29 bits that narrowing drops: 0x10000000 is a midpoint between two floats.
        const std::uint64_t dropped = std::bit_cast<std::uint64_t>(exact) & 0x1FFFFFFF;
        if (dropped >= 0x0FFFFFFF && dropped <= 0x10000001) return nullptr;
        narrowed = static_cast<float>(exact);
    }
    value = negative ? -narrowed : narrowed;
    return p;
}

const char* ReadFloatIn(const char* p, const char* end, float& value) {
    while (IsSpace(*p)) ++p;
    // from_chars takes a minus sign but not a plus.
    if (*p == '+') {
        ++p;
        if (*p == '-') return nullptr;
    }
    if (const char* next = ReadPlainDecimal(p, end, value)) return next;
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

char* WriteFloat(char* out, float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    if (bits >> 31) *out++ = '-';
    const std::uint32_t biased = (bits >> 23) & 0xFF;
    std::uint32_t mantissa = bits & 0x7FFFFF;
    if (biased == 0xFF) return Copy(out, mantissa != 0 ? "NAN" : "INF");

    // The value is exactly mantissa * 2^exponent.
    int exponent = -149;
    if (biased != 0) {
        mantissa |= 0x800000;
        exponent = static_cast<int>(biased) - 150;
    }
    Wide whole = 0;
    std::uint32_t micros = 0;
    if (exponent >= 0) {
        whole = static_cast<Wide>(mantissa) << exponent;
    } else {
        // Millionths, rounded to nearest with ties to even as printf rounds. mantissa * 10^6
        // is below 2^44, so from a shift of 45 on the result is 0.
        const int shift = -exponent;
        const std::uint64_t scaled = std::uint64_t{mantissa} * 1000000u;
        std::uint64_t rounded = 0;
        if (shift < 64) {
            rounded = scaled >> shift;
            const std::uint64_t rest = scaled - (rounded << shift);
            const std::uint64_t half = std::uint64_t{1} << (shift - 1);
            if (rest > half || (rest == half && (rounded & 1) != 0)) ++rounded;
        }
        whole = rounded / 1000000u;
        micros = static_cast<std::uint32_t>(rounded % 1000000u);
    }

    // Digits are made from the right, two at a time.
    char digits[40];
    char* first = digits + sizeof digits;
    while (whole > std::numeric_limits<std::uint64_t>::max()) {
        *--first = static_cast<char>('0' + static_cast<int>(whole % 10));
        whole /= 10;
    }
    std::uint64_t narrow = static_cast<std::uint64_t>(whole);
    while (narrow >= 100) {
        first -= 2;
        WritePair(first, static_cast<unsigned>(narrow % 100));
        narrow /= 100;
    }
    if (narrow >= 10) {
        first -= 2;
        WritePair(first, static_cast<unsigned>(narrow));
    } else {
        *--first = static_cast<char>('0' + narrow);
    }
    while (first < digits + sizeof digits) *out++ = *first++;
    *out = '.';
    WritePair(out + 1, micros / 10000);
    WritePair(out + 3, micros / 100 % 100);
    WritePair(out + 5, micros % 100);
    return out + 7;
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
