// The ticker of the server's message on the attract screen's online view.
#pragma once

#include <cstdint>

#include "game/sounds.h"

constexpr int kTickerColumns = 69;

extern float TickerTimer;            // time since the ticker last moved by one column
extern std::int32_t TickerPosition;  // window column of the message's first character
extern char TickerWindow[kTickerColumns + 1];

// Moves the message one column left every 0.1 s and queues the window; nothing while the
// message is empty.
void DrawTicker(float dt);

// How the top line plays its rank cues; PlayCue unless a test listens in.
extern void (*PlayRankCue)(SoundCue cue);
