// Image files decoded to 32-bit pixels, for textures.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Pixels as 32-bit ARGB values (0xAARRGGBB), top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// The most pixels an image may have, whatever a device could take: 64 MB of pixels. A
// run-length file of a few megabytes could otherwise claim a gigabyte.
constexpr std::size_t kMaxImagePixels = std::size_t{4096} * 4096;

// Reads TGA (uncompressed and RLE, 24 and 32 bits, either origin), PNG, JPEG and BMP.
// Returns false, leaving `out` empty, when the file is missing or not a readable image, or
// when its header gives a width above `maxWidth`, a height above `maxHeight` or more than
// kMaxImagePixels pixels: such a file is refused before its pixels are allocated.
bool LoadImageFile(const std::string& path, Image& out, int maxWidth = INT_MAX,
                   int maxHeight = INT_MAX);

// Rescales to the next power of two in each direction (nearest sample); an image whose
// sides already are powers of two comes back unchanged.
Image RoundUpToPowerOfTwo(const Image& image);
