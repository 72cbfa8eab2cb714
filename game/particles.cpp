// Particle pools. None exist yet: a pool is never made and every operation on one does nothing.
#include "game/game.h"

ParticlePool* Game::CreatePool(int, const WCHAR*, float, bool) {
    return nullptr;
}
void Game::CreatePoolDeviceObjects(ParticlePool*, int, const WCHAR*) {}
void Game::DestroyPool(ParticlePool*) {}
void Game::ClearPool(ParticlePool*) {}
void Game::Emit(ParticlePool*, Vector3, Vector3, Vector3, float, std::uint32_t) {}
void Game::UpdateParticles(float) {}
void Game::RenderParticles() {}
