// The lines of particle text on each screen, queued one step at a time by Game::UpdatePlayer
// and Game::Tick (modes.cpp runs them in their order), and the ticker of the server's message
// on the attract screen's online view.
#pragma once

#include <cstdint>

#include "game/sounds.h"

class Game;

// Lines of Game::UpdatePlayer: the level banner and the head-up lines.
void QueueBannerLine(Game& game);
void QueueHeadUpLines(Game& game);
// Attract mode: the best entry of the table shown (and the ticker in the online view); in
// play: the next rank, with its sound cue on a change.
void QueueTopLine(Game& game, float dt);
void QueueNamePrompt(Game& game);
void QueueTitleAndTable(Game& game);
void ScrollTable(Game& game, float dt);
// Steps of Game::Tick: the status line of a running exchange, and the take-over of a
// finished online table.
void QueueStatusLine(Game& game);
void TakeOverOnlineTable(Game& game);

// The index of the table entry that the current Score would take.
std::int32_t NextRankIndex();

constexpr int kTickerColumns = 69;

extern float TickerTimer;            // time since the ticker last moved by one column
extern std::int32_t TickerPosition;  // window column of the message's first character
extern char TickerWindow[kTickerColumns + 1];

// Moves the message one column left every 0.1 s and queues the window; nothing while the
// message is empty.
void DrawTicker(float dt);

// How the top line plays its rank cues; PlayCue unless a test listens in.
extern void (*PlayRankCue)(SoundCue cue);
