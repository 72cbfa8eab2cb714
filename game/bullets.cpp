// Bullets, hits and scoring. Still to come.
#include "game/game.h"

void Game::FireBullet(Vector3, Vector3) {}
void Game::UpdateBullets(float) {}
