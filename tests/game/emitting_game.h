// A game that notes every particle it is asked to emit instead of starting it.
#pragma once

#include <cstdint>
#include <vector>

#include "game/game.h"
#include "game/particles.h"

// Stores the arguments of each Emit call in call order, and Into picks out one pool's share by
// comparing addresses. No pool is ever dereferenced here, so a test may pass a mere tag in place
// of a real one.
struct Emission {
    ParticlePool* pool;
    Vector3 position, velocity, acceleration;
    float life;
    std::uint32_t color;
};

class EmittingGame : public Game {
  public:
    void Emit(ParticlePool* pool, Vector3 position, Vector3 velocity, Vector3 acceleration,
              float life, std::uint32_t color) override {
        emissions.push_back({pool, position, velocity, acceleration, life, color});
    }

    std::vector<Emission> Into(ParticlePool* pool) const {
        std::vector<Emission> out;
        for (const Emission& e : emissions)
            if (e.pool == pool) out.push_back(e);
        return out;
    }

    std::vector<Emission> emissions;
};
