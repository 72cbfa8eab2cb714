// Particle pools: every dot in the arena that is not a mesh.
#pragma once

#include <vector>

struct ParticlePool;

// Every pool, in creation order, which is also the order of update and drawing.
extern std::vector<ParticlePool*> PoolList;

// The seven pools, made by Game::Init in this order.
extern ParticlePool* StarPool;
extern ParticlePool* BorderPool;
extern ParticlePool* DroneEffectsPool;
extern ParticlePool* ShipEffectsPool;
extern ParticlePool* BulletPool;
extern ParticlePool* TrailPool;
extern ParticlePool* TextPool;
