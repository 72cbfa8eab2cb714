// Particle pools: every dot in the arena that is not a mesh.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "platform/d3d/math.h"

class IDirect3DTexture9;
class IDirect3DVertexBuffer9;

// One point of a pool: it fades with its remaining share of life.
struct Particle {
    float life = 0;           // seconds left
    float initialLife = 0;    // the life given at emission; 0: never fades
    std::uint32_t color = 0;  // ARGB; the alpha byte is replaced when drawn
    Vector3 acceleration;
    Vector3 velocity;
    Vector3 position;
};

// A fixed number of particles with one texture and one point size. Every particle is on
// exactly one of the two lists; moving one between them is a splice, so nothing is allocated
// after creation.
struct ParticlePool {
    ~ParticlePool();

    bool isStatic = false;  // never aged or moved
    float pointSize = 0;    // pixels
    Particle* particles = nullptr;
    IDirect3DVertexBuffer9* vertexBuffer = nullptr;  // 16-byte vertices: x, y, z, ARGB
    IDirect3DTexture9* texture = nullptr;
    std::list<Particle*> active;  // oldest emission first
    std::list<Particle*> free;    // emission takes the front, retirement appends at the back
};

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

// The alpha byte a particle is drawn with: 255 when it never fades, else its remaining share
// of life times 255, truncated.
std::uint32_t ParticleAlpha(const Particle& particle);
