// Image files decoded to 32-bit pixels, for textures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Pixels as 32-bit ARGB values (0xAARRGGBB), top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// Reads TGA (uncompressed and RLE, 24 and 32 bits, either origin), PNG, JPEG and BMP.
// Returns false, leaving `out` empty, when the file is missing or not a readable image.
bool LoadImageFile(const std::string& path, Image& out);

// Rescales to the next power of two in each direction (nearest sample); an image whose
// sides already are powers of two comes back unchanged.
Image RoundUpToPowerOfTwo(const Image& image);
