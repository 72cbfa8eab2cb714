// Dot-matrix text. No line is drawn yet: queued text is dropped.
#include "game/game.h"

void Game::QueueText(float, float, float, std::uint32_t, bool, const char*, ...) {}
void Game::FlushText() {}
