#include "platform/d3d/image.h"

#include <SDL.h>
#include <SDL_image.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool HasTgaExtension(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == ".tga";
}

// Uncompressed (type 2) and run-length (type 10) true-colour TGA, 24 or 32 bits, from any
// corner. Every read is checked against the file's real length, and the file must be
// long enough for the pixels it claims before anything is allocated for them.
bool DecodeTga(const std::vector<std::uint8_t>& file, Image& out) {
    if (file.size() < 18) return false;
    const std::uint8_t idLength = file[0];
    const std::uint8_t colourMapType = file[1];
    const std::uint8_t type = file[2];
    const std::size_t mapLength = file[5] | (file[6] << 8);
    const std::size_t mapEntryBits = file[7];
    const int width = file[12] | (file[13] << 8);
    const int height = file[14] | (file[15] << 8);
    const int bits = file[16];
    const std::uint8_t descriptor = file[17];
    if ((type != 2 && type != 10) || (bits != 24 && bits != 32)) return false;
    if (width <= 0 || height <= 0) return false;
    const bool topOrigin = (descriptor & 0x20) != 0;
    const bool rightOrigin = (descriptor & 0x10) != 0;

    std::size_t at = 18 + std::size_t{idLength};
    // A true-colour file may still carry a colour map, which it does not use.
    if (colourMapType == 1) at += mapLength * ((mapEntryBits + 7) / 8);
    if (at > file.size()) return false;
    const std::size_t bytesPerPixel = static_cast<std::size_t>(bits) / 8;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t available = file.size() - at;
    // Uncompressed, every pixel is stored; run-length, a packet of at most 128 pixels takes
    // at least its header and one pixel.
    const std::size_t needed =
        type == 2 ? count * bytesPerPixel : (count + 127) / 128 * (1 + bytesPerPixel);
    if (needed > available) return false;

    std::vector<std::uint32_t> pixels(count);
    // The n-th pixel of the file, placed in rows from the top, columns from the left.
    auto place = [&](std::size_t n, std::uint32_t pixel) {
        const std::size_t row = n / static_cast<std::size_t>(width);
        const std::size_t column = n % static_cast<std::size_t>(width);
        const std::size_t y = topOrigin ? row : static_cast<std::size_t>(height) - 1 - row;
        const std::size_t x = rightOrigin ? static_cast<std::size_t>(width) - 1 - column : column;
        pixels[y * static_cast<std::size_t>(width) + x] = pixel;
    };
    auto readPixel = [&](std::uint32_t& pixel) {
        if (bytesPerPixel > file.size() - at) return false;
        const std::uint8_t* p = &file[at];
        const std::uint32_t alpha = bytesPerPixel == 4 ? p[3] : 0xFFu;
        pixel = (alpha << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
        at += bytesPerPixel;
        return true;
    };

    std::size_t filled = 0;
    while (filled < count) {
        std::uint32_t pixel = 0;
        if (type == 2) {
            if (!readPixel(pixel)) return false;
            place(filled++, pixel);
            continue;
        }
        if (at >= file.size()) return false;
        const std::uint8_t header = file[at++];
        const std::size_t run = (header & 0x7Fu) + 1u;
        if (run > count - filled) return false;
        if (header & 0x80u) {
            if (!readPixel(pixel)) return false;
            for (std::size_t i = 0; i < run; ++i) place(filled++, pixel);
        } else {
            for (std::size_t i = 0; i < run; ++i) {
                if (!readPixel(pixel)) return false;
                place(filled++, pixel);
            }
        }
    }

    out.width = width;
    out.height = height;
    out.pixels = std::move(pixels);
    return true;
}

bool DecodeWithSdlImage(const std::vector<std::uint8_t>& file, Image& out) {
    if (file.size() > static_cast<std::size_t>(INT_MAX)) return false;
    SDL_RWops* stream = SDL_RWFromConstMem(file.data(), static_cast<int>(file.size()));
    if (!stream) return false;
    SDL_Surface* loaded = IMG_Load_RW(stream, 1);
    if (!loaded) return false;
    // ARGB8888 is 0xAARRGGBB as a 32-bit value, whatever the byte order.
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (!argb) return false;
    out.width = argb->w;
    out.height = argb->h;
    out.pixels.resize(static_cast<std::size_t>(argb->w) * argb->h);
    SDL_LockSurface(argb);
    for (int row = 0; row < argb->h; ++row) {
        const auto* source = static_cast<const std::uint8_t*>(argb->pixels) + row * argb->pitch;
        std::memcpy(&out.pixels[static_cast<std::size_t>(row) * argb->w], source,
                    static_cast<std::size_t>(argb->w) * 4);
    }
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
    return true;
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// The size that a PNG, BMP or JPEG header declares, read before the image library decodes
// (and allocates) anything. False when the header is not one of those or ends too soon.
bool DeclaredSize(const std::vector<std::uint8_t>& file, long long& width, long long& height) {
    const std::size_t n = file.size();
    static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 24 && std::memcmp(file.data(), kPng, 8) == 0) {
        width = BigEndian32(&file[16]);
        height = BigEndian32(&file[20]);
        return true;
    }
    if (n >= 26 && file[0] == 'B' && file[1] == 'M') {
        const auto le32 = [&](std::size_t at) {
            return static_cast<std::int32_t>(file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) |
                                             (std::uint32_t{file[at + 3]} << 24));
        };
        if ((file[14] | (file[15] << 8)) == 12) {  // the oldest header: 16-bit sides
            width = file[18] | (file[19] << 8);
            height = file[20] | (file[21] << 8);
        } else {
            width = std::llabs(le32(18));
            height = std::llabs(le32(22));  // negative for rows from the top
        }
        return true;
    }
    if (n >= 4 && file[0] == 0xFF && file[1] == 0xD8) {
        // Markers up to the first start of frame (C0 to CF but for C4, C8 and CC).
        std::size_t at = 2;
        while (at + 4 <= n) {
            if (file[at] != 0xFF) return false;
            const std::uint8_t marker = file[at + 1];
            if (marker == 0xFF) {
                ++at;  // fill byte
                continue;
            }
            const std::size_t length = (file[at + 2] << 8) | file[at + 3];
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                marker != 0xCC) {
                if (at + 9 > n) return false;
                height = (file[at + 5] << 8) | file[at + 6];
                width = (file[at + 7] << 8) | file[at + 8];
                return true;
            }
            if (length < 2) return false;
            at += 2 + length;
        }
    }
    return false;
}

int NextPowerOfTwo(int n) {
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

}  // namespace

bool LoadImageFile(const std::string& path, Image& out, int maxWidth, int maxHeight) {
    out = Image{};
    std::vector<std::uint8_t> file;
    if (!ReadWholeFile(path, file) || file.empty()) return false;
    // TGA has no signature, so it is recognised by its name; everything else by content.
    const bool tga = HasTgaExtension(path);
    long long width = 0, height = 0;
    if (tga && file.size() >= 18) {
        width = file[12] | (file[13] << 8);
        height = file[14] | (file[15] << 8);
    } else if (!tga && !DeclaredSize(file, width, height)) {
        return false;  // none of the formats this reads
    }
    if (width > maxWidth || height > maxHeight ||
        static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) >
            kMaxImagePixels)
        return false;
    const bool ok = tga ? DecodeTga(file, out) : DecodeWithSdlImage(file, out);
    if (!ok) out = Image{};
    return ok;
}

Image RoundUpToPowerOfTwo(const Image& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height)
        return image;
    const int width = NextPowerOfTwo(image.width);
    const int height = NextPowerOfTwo(image.height);
    if (width == image.width && height == image.height) return image;
    Image scaled;
    scaled.width = width;
    scaled.height = height;
    scaled.pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const int sy = static_cast<int>(static_cast<long long>(y) * image.height / height);
        for (int x = 0; x < width; ++x) {
            const int sx = static_cast<int>(static_cast<long long>(x) * image.width / width);
            scaled.pixels[static_cast<std::size_t>(y) * width + x] =
                image.pixels[static_cast<std::size_t>(sy) * image.width + sx];
        }
    }
    return scaled;
}
