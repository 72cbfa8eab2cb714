/*
 * Loads the settings when the game object is made and saves them when it is destroyed; StartGame
 * builds that object before calling Init.
 */
#include "game/game.h"

#include "game/settings.h"

Game* Game::Instance = nullptr;
Matrix ProjectionMatrix;
Matrix ViewMatrix;
Vector3 CameraEye{0, 0, 0};

Game::Game() {
    ProjectionMatrix = IdentityMatrix();
    ViewMatrix = IdentityMatrix();
    LoadSettings();
    if (PlayerId == 0) PlayerId = GetTickCount();
    ship = nullptr;
    Instance = this;
}

Game::~Game() {
    SaveSettings();
    Instance = nullptr;
}

void StartGame() {
    Game* game = new Game;
    game->Init();
}
