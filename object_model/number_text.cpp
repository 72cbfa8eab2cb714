#include "object_model/number_text.h"

#include <bit>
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
// the library takes 4 to 5 times as long: 89.9 ns a float against 20.8 ns here in one run of
// bench_object_model (BM_WriteFloat_ToChars, BM_WriteFloat), 602 instructions against 138
// under callgrind. Floats below 2^64 are therefore written here: their millionths, rounded to
// nearest with ties to even as printf rounds, fit 64 bits. Larger ones are whole numbers, rare
// in a game, and left to the library.
char* WriteFloat(char* out, float value, float& readBack) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const bool negative = (bits >> 31) != 0;
    const std::uint32_t biased = (bits >> 23) & 0xFF;
    std::uint32_t mantissa = bits & 0x7FFFFF;
    if (biased == 0xFF) {
        if (negative) *out++ = '-';
        const float read = mantissa != 0 ? std::numeric_limits<float>::quiet_NaN()
                                         : std::numeric_limits<float>::infinity();
        readBack = negative ? -read : read;
        return Copy(out, mantissa != 0 ? "NAN" : "INF");
    }
    // 2^64 and beyond: whole numbers, which the text holds exactly.
    if (biased >= 127 + 64) {
        readBack = value;
        return std::to_chars(out, out + kFloatTextSize, value, std::chars_format::fixed, 6).ptr;
    }

    if (negative) *out++ = '-';
    // The value is exactly mantissa * 2^exponent.
    int exponent = -149;
    if (biased != 0) {
        mantissa |= 0x800000;
        exponent = static_cast<int>(biased) - 150;
    }
    std::uint64_t whole = 0;
    std::uint32_t micros = 0;
    // What reading the text gives: value itself when the text holds it exactly.
    bool exact = true;
    float read = 0.0f;
    if (exponent >= 0) {
        whole = std::uint64_t{mantissa} << exponent;
    } else {
        // mantissa * 10^6 is below 2^44, so from a shift of 45 on the result is 0.
        const int shift = -exponent;
        const std::uint64_t scaled = std::uint64_t{mantissa} * 1000000u;
        std::uint64_t rounded = 0;
        if (shift < 64) {
            rounded = scaled >> shift;
            const std::uint64_t rest = scaled - (rounded << shift);
            const std::uint64_t half = std::uint64_t{1} << (shift - 1);
            if (rest > half || (rest == half && (rounded & 1) != 0)) ++rounded;
            exact = rest == 0;
        } else {
            exact = scaled == 0;
        }
        whole = rounded / 1000000u;
        micros = static_cast<std::uint32_t>(rounded % 1000000u);
        if (!exact) {
            // Reading the rounded text gives the float nearest to rounded / 10^6. Both are
            // exact doubles and the division rounds correctly, so narrowing its result gives
            // that float unless the double lands on a midpoint between two floats, which for
            // none of the 2^32 floats it does (checked once, one by one, against ReadFloat).
            read = static_cast<float>(static_cast<double>(rounded) / 1e6);
        }
    }
    out = std::to_chars(out, out + kFloatTextSize, whole).ptr;
    *out = '.';
    // Six digits with their leading zeros.
    for (int i = 6; i >= 1; --i) {
        out[i] = static_cast<char>('0' + micros % 10);
        micros /= 10;
    }
    out += 7;
    readBack = exact ? value : negative ? -read : read;
    return out;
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
