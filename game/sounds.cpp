#include "game/sounds.h"

// The cues are loaded with the world; until then every cue is silent.
void PlayCue(SoundCue) {}
