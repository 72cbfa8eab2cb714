// The drones. Nothing is in the arena yet.
#include "game/game.h"

void Game::UpdateDrones(float) {}
int Game::ExplodeDrone(SceneObject*) {
    return 1;
}
void Game::SpawnDrone(SceneObject*, float, float, float) {}
void Game::PlayKillSound() {}
