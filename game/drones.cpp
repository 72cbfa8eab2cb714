// The drones: spawning on the rim, steering by group, wandering on the attract screen,
// touching the ship, exhaust and explosions.
#include "game/drones.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "game/game.h"
#include "game/particles.h"
#include "game/ship.h"
#include "game/sounds.h"
#include "game/state.h"
#include "object_model/scene_object.h"

std::vector<SceneObject*> DroneList;

const DroneType DroneTypeTable[DroneGroupCount] = {
    {L"X\\SPACESTATION7.X", 0.1f, {0, 180, 0}, 0, 1, 0xFF0080FF, 0xFF0080FF, 1.0f},
    {L"X\\SPACESHIP2.X", 3.0f, {0, 180, 0}, 20, 2, 0xFF00FF00, 0xFF00FF00, 2.0f},
    {L"X\\SPACESHIP5.X", 1.2f, {0, 180, 0}, 100, 3, 0xFF0060FF, 0xFF0060FF, 3.0f},
    {L"X\\STARSAIL.X", 0.5f, {0, 180, 0}, 1000, 4, 0xFFC08040, 0xFFC08040, 4.0f},
    {L"X\\SPACESHIP8.X", 0.3f, {0, 180, 90}, 2000, 5, 0xFFFF00FF, 0xFFFF00FF, 5.0f},
};

std::int32_t BurstCount = 0;
float BurstDelay = 0.0f;

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr int kPulsingGroup = 4;

Vector3 PositionOf(const SceneObject* object) {
    Vector3 p;
    object->GetPosition(p.x, p.y, p.z);
    return p;
}

bool InPlay() {
    return !AttractMode;
}

// Counts down the drone's own wait in SPN, then tries the shared spawn limits. The early return
// also freezes that wait while a banner shows or, in play, while the ship is hidden.
void UpdateHiddenDrone(Game& game, SceneObject* drone, const Vector3& target, float dt) {
    if ((InPlay() && !GetBool(game.ship, "ISV")) || LevelBanner) return;
    float t = GetFloat(drone, "SPN") - dt;
    if (t > 0.0f) {
        SetFloat(drone, "SPN", t);
        return;
    }
    // Two ways through: the shared SpawnTimer has run out, or fewer than MaxDrones are active and
    // no burst pause is running. The second lets several drones spawn in one walk, until the fifth
    // sets the pause.
    const bool passes = SpawnTimer <= 0.0f || (ActiveDrones < MaxDrones && BurstDelay <= 0.0f);
    if (passes) {
        const std::int32_t type = GetInt(drone, "TYP");
        if (InPlay()) {
            // A locked drone leaves SpawnTimer alone, so a later drone in the same walk can still
            // take the turn. With 50 kills, groups 0 and 1 pass (0 and 20 needed) and group 2
            // waits for 100.
            if (Kills >= DroneTypeTable[DroneGroupOf(type)].unlockKills) {
                game.SpawnDrone(drone, target.x, target.y, target.z);
                BurstCount += 1;
                if (BurstCount >= 5) {
                    BurstDelay = 0.1f;
                    BurstCount = 0;
                }
                SpawnTimer = SpawnInterval;
            }
        } else {
            if (type == AttractDroneIndex) {
                game.SpawnDrone(drone, target.x, target.y, target.z);
                // The first goal is the centre of the view, so a drone coming from the rim crosses
                // the screen before it starts to wander.
                SetVector3(drone, "DET", CameraEye.x, 0.0f, CameraEye.z);
                const int next = std::rand() % DroneCount;
                AttractDroneIndex = next;
            }
            SpawnTimer = SpawnInterval;
        }
    }
    // Added to the remainder rather than set, so the overshoot is kept: 0.01 s left and a 0.03 s
    // frame give -0.02, then 2.98. A refused attempt waits just as long as a successful one.
    t += 3.0f;
    SetFloat(drone, "SPN", t);
}

void UpdateVisibleDrone(Game& game, SceneObject* drone, Vector3& target, float dt) {
    drone->age += dt;
    Vector3 p = PositionOf(drone);
    // Attract-screen drones retire after a minute. Hiding one must go with lowering the count,
    // because ActiveDrones gates the quick spawn path.
    if (AttractMode && drone->age >= 60.0f) {
        SetBool(drone, "ISV", false);
        ActiveDrones -= 1;
        return;
    }
    if (AttractMode) GetVector3(drone, "DET", target.x, target.y, target.z);

    const Vector3 d{target.x - p.x, target.y - p.y, target.z - p.z};
    const float d2 = DotVector3(d, d);
    // A drone exactly on its target has no direction: it then stands still.
    const Vector3 dir = NormalizeVector3(d);
    float speed = GetFloat(drone, "SPD");
    if (InPlay()) speed += 0.5f * drone->age;

    const std::int32_t type = GetInt(drone, "TYP");
    const int group = DroneGroupOf(type);
    Vector3 exhaustPoint;
    Vector3 base;
    std::uint32_t color = DroneTypeTable[group].exhaustColor;
    if (group == 0) {
        p.x += dir.x * speed * dt;
        p.y += dir.y * speed * dt;
        p.z += dir.z * speed * dt;
        // Knock-back is a one-frame push against REP that grows with speed: at speed 50, each unit
        // of REP moves the drone back at 10 units per second. REP is cleared after use, so the
        // push does not repeat.
        const float k = 0.2f * speed;
        Vector3 rep;
        GetVector3(drone, "REP", rep.x, rep.y, rep.z);
        p.x -= rep.x * k * dt;
        p.y -= rep.y * k * dt;
        p.z -= rep.z * k * dt;
        SetVector3(drone, "REP", 0.0f, 0.0f, 0.0f);
        drone->SetPosition(p.x, p.y, p.z);
        drone->SetRotation(0.0f, 250.0f * drone->age, 0.0f);
        exhaustPoint = p;
    } else {
        float factor = DroneTypeTable[group].speedFactor;
        // The sine of the age drives speed and colour together: at age 0 the drone stands still
        // with blue exhaust, and near 1.57 s it reaches its full factor of 5 with red.
        if (group == kPulsingGroup) {
            const float s = std::fabs(std::sin(drone->age));
            factor *= s;
            const auto red = static_cast<std::uint32_t>(255.0f * s);
            const auto blue = static_cast<std::uint32_t>(255.0f * (1.0f - s));
            color = 0xFF000000u | (red << 16) | blue;
        }
        speed *= factor;
        const Vector3 aim = YawTowards(dir.x, dir.z);
        drone->TurnTowards(aim.x, aim.y, aim.z, CappedTurnRate(0.1f * speed, dt), dt);
        float pitch = 0, yaw = 0, roll = 0;
        drone->GetRotation(pitch, yaw, roll);
        const Matrix r = RotationMatrixYawPitchRoll(
            yaw * kDegreesToRadians, pitch * kDegreesToRadians, roll * kDegreesToRadians);
        // Movement follows the nose, not the line to the target, so a drone whose target swerves
        // flies an arc while TurnTowards brings it round.
        const Vector3 v = TransformNormalVector3({0.0f, 0.0f, speed}, r);
        p.x += v.x * dt;
        p.y += v.y * dt;
        p.z += v.z * dt;
        drone->SetPosition(p.x, p.y, p.z);
        const Vector3 behind = TransformNormalVector3({0.0f, 0.0f, -8.0f}, r);
        exhaustPoint = {p.x + behind.x, p.y + behind.y, p.z + behind.z};
        base = {-0.75f * v.x, -0.75f * v.y, -0.75f * v.z};
    }

    // Measured before the move, so a drone that touched the ship counts even if it moved on.
    if (d2 < 100.0f) {
        if (InPlay()) {
            game.ShipDestroyed();
        } else {
            const int z = std::rand() % 600 - 300;
            const int x = std::rand() % 700 - 350;
            SetVector3(drone, "DET", static_cast<float>(x), 0.0f, static_cast<float>(z));
        }
    }

    const int ticks = static_cast<int>(TickAccumulator);
    for (int i = 0; i < ticks; ++i) {
        const int jx = std::rand() % 32;
        const int jz = std::rand() % 32;
        game.Emit(DroneEffectsPool, exhaustPoint,
                  {base.x + static_cast<float>(jx) - 16.0f, 0.0f,
                   base.z + static_cast<float>(jz) - 16.0f},
                  {0.0f, 0.0f, 0.0f}, 1.0f, color);
    }
}

}  // namespace

int DroneGroupOf(std::int32_t type) {
    return std::clamp(type / 10, 0, DroneGroupCount - 1);
}

void Game::UpdateDrones(float dt) {
    // One target for the whole walk: the ship in play; on the attract screen each wandering
    // drone puts its own there, which a hidden drone later in the walk then keeps away from.
    Vector3 target;
    if (InPlay()) target = PositionOf(ship);
    // Both run down once per frame, before the walk, so a spawn by one drone restarts limits that
    // the drones after it then see.
    BurstDelay -= dt;
    SpawnTimer -= dt;
    for (SceneObject* drone : DroneList) {
        if (GetBool(drone, "ISV"))
            UpdateVisibleDrone(*this, drone, target, dt);
        else
            UpdateHiddenDrone(*this, drone, target, dt);
    }
}

// Draws one rim point and gives up if it is too near (x, y, z); the drone then stays hidden and
// ActiveDrones unchanged. An x, z draw of (0, 120) becomes (0, 300), far enough from a target at
// the origin.
void Game::SpawnDrone(SceneObject* drone, float x, float y, float z) {
    const int z0 = std::rand() % 600 - 300;
    const int x0 = std::rand() % 700 - 350;
    // On the ellipse inscribed in the arena, towards a point drawn in its rectangle.
    const Vector3 n = NormalizeVector3({static_cast<float>(x0), 0.0f, static_cast<float>(z0)});
    const Vector3 p{350.0f * n.x, 0.0f, 300.0f * n.z};
    const Vector3 d{x - p.x, y - p.y, z - p.z};
    if (DotVector3(d, d) < 40000.0f) return;  // closer than 200 units to the point
    drone->SetPosition(p.x, p.y, p.z);
    const Vector3 facing = YawTowards(d.x, d.z);
    drone->SetRotation(facing.x, facing.y, facing.z);
    SetBool(drone, "ISV", true);
    SetFloat(drone, "SPD", DroneSpeed);
    if (DroneGroupOf(GetInt(drone, "TYP")) == 0) SetVector3(drone, "POF", 0.0f, -5.0f, 0.0f);
    if (InPlay()) PlayCue(CueAppear);
    // Age feeds the speed gain in play, the pulse and the attract-screen lifetime, so a reused
    // drone must start again from zero.
    drone->age = 0.0f;
    ActiveDrones += 1;
}

// Expects a visible drone: it lowers ActiveDrones without checking, so a second call for the same
// drone would count it twice. The object itself stays in DroneList for a later spawn.
int Game::ExplodeDrone(SceneObject* drone) {
    const DroneType& type = DroneTypeTable[DroneGroupOf(GetInt(drone, "TYP"))];
    const Vector3 p = PositionOf(drone);
    SetBool(drone, "ISV", false);
    for (int i = 0; i < 128; ++i) {
        const int a = std::rand() % 512 - 256;  // z
        const int b = std::rand() % 512 - 256;  // x
        Emit(DroneEffectsPool, p, {static_cast<float>(b), 0.0f, static_cast<float>(a)},
             {0.0f, 0.0f, 0.0f}, 1.0f, type.explosionColor);
    }
    ActiveDrones -= 1;
    return type.tier;
}

void Game::PlayKillSound() {
    const int r = std::rand() % 3;
    if (r == 0)
        PlayCue(CueExplosionSmall);
    else if (r == 1)
        PlayCue(CueExplosionDelayed);
    else
        PlayCue(CueExplosionDerez);
}
