// The frame update and the game's modes. So far the game stays on its attract screen: the
// frame update advances the clock, and Escape there closes the program.
#include "game/dialogs.h"
#include "game/game.h"
#include "platform/framework/framework.h"

void Game::Tick(float dt) {
    Application::Tick(dt);
}

void Game::KeyDown(std::uint32_t key) {
    Application::KeyDown(key);
}

void Game::KeyUp(std::uint32_t key) {
    Application::KeyUp(key);
}

void Game::UpdatePlayer(float) {}

void OnEscape() {
    SendMessageW(FrameworkGetWindow(), WM_CLOSE, 0, 0);
}
