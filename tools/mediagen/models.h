// The game's meshes: the player's ship and the five drone groups.
#pragma once

#include <string>
#include <vector>

#include "tools/mediagen/mesh.h"

namespace mediagen {

struct Model {
    // File name under X/, upper case as the game names it.
    std::string file;
    Frame root;
};

// Every mesh file, in the order the game loads them.
std::vector<Model> BuildModels();

}  // namespace mediagen
