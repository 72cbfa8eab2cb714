// The game's world and its device resources. So far the world is empty: Init seeds the random
// generator, sets up the view and ends as the game's start-up ends, in full screen with the
// menu buttons shown.
#include <cstdlib>

#include "game/dialogs.h"
#include "game/game.h"
#include "platform/framework/framework.h"

void Game::Init() {
    std::srand(GetTickCount());
    Application::Init();
    SetupView();
    FrameworkToggleFullScreen();
    ShowMenuButtons(true);
}

void Game::DestroyAllObjects() {
    Application::DestroyAllObjects();
}

void Game::DestroyObject(SceneObject* object) {
    Application::DestroyObject(object);
}

void Game::ResetDeviceAll() {
    Application::ResetDeviceAll();
    SetupView();
}

void Game::ResetDeviceObject(SceneObject* object) {
    Application::ResetDeviceObject(object);
}

void Game::LostDeviceAll() {
    Application::LostDeviceAll();
}

void Game::LostDeviceObject(SceneObject* object) {
    Application::LostDeviceObject(object);
}
