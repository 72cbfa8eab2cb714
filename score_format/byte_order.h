// Little-endian fields of the game's files and of the high-score messages, written and read
// byte by byte so the bytes are the same on every machine.
#pragma once

#include <bit>
#include <cstdint>

inline void PutU32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    out[2] = static_cast<std::uint8_t>(value >> 16);
    out[3] = static_cast<std::uint8_t>(value >> 24);
}

inline std::uint32_t GetU32(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

// IEEE 754 single precision.
inline void PutF32(std::uint8_t* out, float value) {
    PutU32(out, std::bit_cast<std::uint32_t>(value));
}

inline float GetF32(const std::uint8_t* in) {
    return std::bit_cast<float>(GetU32(in));
}
