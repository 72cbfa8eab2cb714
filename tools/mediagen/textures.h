// The particle sprites and the backdrop.
#pragma once

#include <string>
#include <vector>

#include "tools/mediagen/image.h"

namespace mediagen {

struct Texture {
    // File name under bitmaps/.
    std::string file;
    Image image;
    TgaKind kind;
};

std::vector<Texture> BuildTextures();

}  // namespace mediagen
