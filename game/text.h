// Dot-matrix text: lines queued during a frame's update and turned into particles at its end.
#pragma once

#include <cstdint>

// One queued line. x and z are relative to the point under the camera, in world units.
struct TextLine {
    std::uint8_t burst;  // non-zero: sparks thrown off the dots instead of still dots
    float x;             // left edge
    float z;             // top
    float scale;         // dot spacing; a character advances 10 x scale
    std::uint32_t colour;
    char text[256];  // formatted, upper-cased, zero-terminated
};

constexpr int kTextQueueLength = 32;

// The lines queued since the last flush. Lines beyond the 32 are dropped rather than written
// over those already queued.
struct TextLineQueue {
    TextLine lines[kTextQueueLength];
    std::int32_t count;
};
extern TextLineQueue TextQueue;

// 8 x 10 glyphs, 'A' to 'Z' then '0' to '9'; row 0 (the top) first, bit 7 the leftmost dot.
constexpr int kGlyphCount = 36;
constexpr int kGlyphRows = 10;
extern const std::uint8_t DotFont[kGlyphCount][kGlyphRows];

// The glyph of a character, or nullptr for one the font lacks.
const std::uint8_t* FindGlyph(unsigned char c);
