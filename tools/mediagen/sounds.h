// The game's sixteen sound cues.
#pragma once

#include <vector>

#include "tools/mediagen/audio.h"

namespace mediagen {

// Every cue, in the order the game loads them.
std::vector<Sound> BuildSounds();

}  // namespace mediagen
