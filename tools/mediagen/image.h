// Pictures with channels in 0..1 and their TGA form.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mediagen {

struct Pixel {
    double r = 0, g = 0, b = 0, a = 1;
};

class Image {
  public:
    Image(int width, int height)
        : width_(width), height_(height), pixels_(size_t(width) * size_t(height)) {}
    int width() const { return width_; }
    int height() const { return height_; }
    Pixel& at(int x, int y) { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }
    const Pixel& at(int x, int y) const { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }

  private:
    int width_, height_;
    std::vector<Pixel> pixels_;
};

enum class TgaKind {
    // 32 bits with alpha, uncompressed: the particle sprites.
    kRgba,
    // 24 bits, run-length encoded: large opaque pictures with long runs of one colour.
    kRgbRle,
};

// The TGA file, rows stored from the top.
std::vector<uint8_t> TgaFile(const Image& image, TgaKind kind);

// A channel in 0..1 as a byte, rounded.
uint8_t Byte(double v);

}  // namespace mediagen
