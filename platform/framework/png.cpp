/*
 * Writes an image's 32-bit pixels to a PNG file, refusing an empty image or one whose pixel count
 * does not match its size.
 */
#include "platform/framework/testing.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

bool SaveImagePNG(const Image& image, const std::string& path) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height)
        return false;
    // The surface borrows the pixels, so freeing it leaves the image's own intact.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(image.pixels.data()), image.width, image.height, 32,
        image.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return false;
    const bool ok = IMG_SavePNG(surface, path.c_str()) == 0;
    SDL_FreeSurface(surface);
    return ok;
}
