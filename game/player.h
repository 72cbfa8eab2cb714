// The steps of Game::UpdatePlayer and Game::Tick that live with the ship (ship.cpp) and with
// the screens (screens.cpp); modes.cpp runs them in their order.
#pragma once

#include <cstdint>

class Game;

// Ship blocks, while the ship is visible: input, movement with exhaust, firing, smart bomb.
void UpdateShipBlocks(Game& game, float dt);
// The camera: last in every mode, also while the ship is hidden.
void UpdateCamera(Game& game, float dt);

// Screen blocks.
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
