// The player's ship. Still to come: it neither flies nor fires yet.
#include "game/game.h"
#include "game/player.h"

void Game::ShipDestroyed() {}
void Game::SmartBomb() {}

void UpdateShipBlocks(Game&, float) {}
void UpdateCamera(Game&, float) {}
