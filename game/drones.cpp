// The ship's fate, the drones and the bullets. Nothing is in the arena yet.
#include "game/game.h"

void Game::ShipDestroyed() {}
void Game::UpdateDrones(float) {}
int Game::ExplodeDrone(SceneObject*) {
    return 1;
}
void Game::SmartBomb() {}
void Game::SpawnDrone(SceneObject*, float, float, float) {}
void Game::PlayKillSound() {}
void Game::FireBullet(Vector3, Vector3) {}
void Game::UpdateBullets(float) {}
