// Number texts of the property store. Writing gives exactly the text that "%f" and "%d"
// give in the classic locale; reading follows atof and atoi. None of it consults the
// process's locale or allocates, and no input text has undefined behaviour.
#pragma once

#include <cstddef>
#include <cstdint>

namespace number_text {

// Room for the longest float text: a sign, 39 integer digits, the point and six decimals.
constexpr std::size_t kFloatTextSize = 48;
// Room for the longest 64-bit integer text with its sign.
constexpr std::size_t kIntTextSize = 20;

// Writes the "%f" text of value, in upper case ("INF", "-NAN"), without a terminating zero;
// out must hold kFloatTextSize bytes. Returns the end of the text.
char* WriteFloat(char* out, float value);
// The same, and stores in readBack the float that ReadFloat gives for the text, without
// reading it: value itself when the text holds it exactly.
char* WriteFloat(char* out, float value, float& readBack);

// Writes the "%d" text of value without a terminating zero; out must hold kIntTextSize bytes.
char* WriteInt(char* out, std::int64_t value);

// Reads a decimal float from the front of text after any white space, as strtof does in the
// classic locale (infinity and nan included; no hexadecimal). Returns the end of the number
// and stores it in value, or returns nullptr and leaves value alone when text does not begin
// with a number. Numbers beyond the float range read as infinity or zero with their sign.
const char* ReadFloat(const char* text, float& value);

// Reads up to count floats separated by commas (white space is allowed before each number)
// into out[0], out[1], ...; stops at the first that is missing. Returns how many were read.
int ReadFloats(const char* text, float* out, int count);

// atoi and its 64-bit twin: leading white space, a sign, the digits up to the first
// non-digit, 0 when there are none. Numbers beyond the type's range saturate.
std::int32_t ReadInt32(const char* text);
std::int64_t ReadInt64(const char* text);

}  // namespace number_text
