// Bullets: walls, sparks, trails, hits, the knock-back of stations, and what a kill gives:
// points, difficulty, bonuses, and every 1,000 kills a cleared arena and a new level.
#include "game/bullets.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "game/drones.h"
#include "game/game.h"
#include "game/particles.h"
#include "game/screens.h"
#include "game/sounds.h"
#include "game/state.h"
#include "object_model/scene_object.h"

namespace {

constexpr std::uint32_t kBulletColor = 0xFFFFFFFF;
constexpr std::uint32_t kSparkColor = 0xFFFF8020;
constexpr std::uint32_t kTrailColor = 0xFFFF8080;
constexpr int kSparks = 64;

int Rand(int n) {
    return std::rand() % n;
}

enum class Wall { None, Left, Right, Bottom, Top };

// The first wall crossed, tested in this order and strictly: a bullet on a wall is inside.
Wall CrossedWall(const Vector3& p) {
    if (p.x < -350.0f) return Wall::Left;
    if (p.x > 350.0f) return Wall::Right;
    if (p.z < -300.0f) return Wall::Bottom;
    if (p.z > 300.0f) return Wall::Top;
    return Wall::None;
}

// Sparks fly from the wall back into the arena; the z number is always drawn first.
void Burst(Game& game, Wall wall, Vector3 at) {
    switch (wall) {
        case Wall::Left:
            at.x = -350.0f;
            break;
        case Wall::Right:
            at.x = 350.0f;
            break;
        case Wall::Bottom:
            at.z = -300.0f;
            break;
        case Wall::Top:
            at.z = 300.0f;
            break;
        case Wall::None:
            return;
    }
    for (int i = 0; i < kSparks; ++i) {
        float vx = 0, vz = 0;
        if (wall == Wall::Left || wall == Wall::Right) {
            const int z = Rand(512) - 256;
            const int x = Rand(256);
            vz = static_cast<float>(z);
            vx = wall == Wall::Left ? static_cast<float>(x) : -static_cast<float>(x);
        } else {
            const int z = Rand(256);
            const int x = Rand(512) - 256;
            vz = wall == Wall::Bottom ? static_cast<float>(z) : -static_cast<float>(z);
            vx = static_cast<float>(x);
        }
        game.Emit(ShipEffectsPool, at, {vx, 0.0f, vz}, {0.0f, 0.0f, 0.0f}, 0.5f, kSparkColor);
    }
}

}  // namespace

void Game::FireBullet(Vector3 position, Vector3 velocity) {
    Emit(BulletPool, position, velocity, {0.0f, 0.0f, 0.0f}, 2.0f, kBulletColor);
}

void ScoreKill(Game& game, SceneObject* drone, float& bulletLife) {
    const int tier = game.ExplodeDrone(drone);
    Kills += 1;
    const float kills = static_cast<float>(Kills);
    // The level rises only below, so the 1,000th kill still counts with the old one.
    const float speed =
        (static_cast<float>(Kills % 1000) * 0.02f + 10.0f) * static_cast<float>(Level);
    DroneSpeed = speed >= 60.0f ? 60.0f : speed;
    const float most = 5.0f + 0.1f * kills;
    MaxDrones = most >= 45.0f ? 45 : static_cast<std::int32_t>(most);
    const float interval = 5.0f - 0.02f * kills;
    SpawnInterval = interval <= 0.25f ? 0.25f : interval;
    bulletLife = 0.0f;

    const std::uint32_t points = static_cast<std::uint32_t>(BasePoints + 50 * tier);
    Score += points;
    BonusCounter += points;
    if (BonusCounter >= 1000000u) {
        BonusCounter -= 1000000u;
        PlayCue(CueBigBonus);
    }
    if (Kills % 1000 == 0) {
        PlayCue(CueActivate);
        game.SmartBomb();
        Level += 1;
        Bombs += 1;
        Lives += 1;
        LevelBanner = true;
    }
    NextRank = NextRankIndex();
    if (Level == 1)
        BasePoints += 10;
    else if (Level == 2)
        BasePoints += 5;
    game.PlayKillSound();
}

namespace {

// A drone as the bullets see it.
struct Target {
    SceneObject* drone;
    bool visible;
    bool station;
    Vector3 position;
};

// The drones in list order, read once for all bullets of a frame rather than by every bullet:
// nothing that a bullet does moves a drone, and only a kill takes drones out of play (one, or
// all of them with the smart bomb of every 1,000th kill), after which their visibility is read
// again. The storage is kept from frame to frame.
std::vector<Target> Targets;

void ReadPlace(Target& target) {
    SceneObject* drone = target.drone;
    drone->GetPosition(target.position.x, target.position.y, target.position.z);
    target.station = GetInt(drone, "TYP") < StationCount;
}

void ReadTargets() {
    Targets.clear();
    for (SceneObject* drone : DroneList) {
        Target target{drone, GetBool(drone, "ISV"), false, {}};
        if (target.visible) ReadPlace(target);
        Targets.push_back(target);
    }
}

void ReadVisibility() {
    for (Target& target : Targets) {
        const bool wasVisible = target.visible;
        target.visible = GetBool(target.drone, "ISV");
        if (target.visible && !wasVisible) ReadPlace(target);
    }
}

void StepBullet(Game& game, const Vector3& p, const Vector3& v, float& life) {
    const Wall wall = CrossedWall(p);
    if (wall != Wall::None) {
        Burst(game, wall, p);
        PlayCue(CueSparkShields);
        life = 0.0f;
        return;
    }
    if (life <= 0.0f) return;

    const int ticks = static_cast<int>(TickAccumulator);
    for (int i = 0; i < ticks; ++i) {
        const int z = Rand(128);
        const int x = Rand(128);
        game.Emit(TrailPool, p,
                  {0.33f * v.x + static_cast<float>(x) - 64.0f, 0.0f,
                   0.33f * v.z + static_cast<float>(z) - 64.0f},
                  {0.0f, 0.0f, 0.0f}, 0.25f, kTrailColor);
    }

    // One bullet goes on through the whole list: it can take several drones in one frame.
    for (std::size_t i = 0; i < Targets.size(); ++i) {
        if (!Targets[i].visible) continue;
        SceneObject* drone = Targets[i].drone;
        const Vector3 q = Targets[i].position;
        const bool station = Targets[i].station;
        const Vector3 d{p.x - q.x, p.y - q.y, p.z - q.z};
        // 50 units or more apart on one axis makes d2 at least 2,500 however it rounds: no
        // hit and no knock-back, so the rest of the test is skipped.
        if (std::fabs(d.x) >= 50.0f || std::fabs(d.y) >= 50.0f || std::fabs(d.z) >= 50.0f) continue;
        const float d2 = DotVector3(d, d);
        if (d2 < 100.0f) {
            ScoreKill(game, drone, life);
            ReadVisibility();
        }
        if (station && d2 < 2500.0f) {
            const Vector3 n = NormalizeVector3(d);
            // Closing on the station at more than 400 units a second pushes it away.
            if (DotVector3(n, v) < -400.0f) {
                const float push = 50.0f - std::sqrt(d2);
                SetVector3(drone, "REP", push * n.x, 0.0f, push * n.z);
            }
        }
    }
}

}  // namespace

void UpdateBullet(Game& game, const Vector3& p, const Vector3& v, float& life) {
    ReadTargets();
    StepBullet(game, p, v, life);
}

void Game::UpdateBullets(float) {
    if (!BulletPool || BulletPool->active.empty()) return;
    ReadTargets();
    // Nothing here adds to or takes from the active list: an ended bullet keeps its place
    // with life 0 until the next particle update retires it.
    for (Particle* bullet : BulletPool->active)
        StepBullet(*this, bullet->position, bullet->velocity, bullet->life);
}
