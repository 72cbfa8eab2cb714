// The player's ship: sticks and keys, flight inside the walls, exhaust, firing, the smart
// bomb, its destruction, and the camera that follows it.
#include "game/ship.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "game/drones.h"
#include "game/game.h"
#include "game/gamepad.h"
#include "game/particles.h"
#include "game/settings.h"
#include "game/sounds.h"
#include "game/state.h"
#include "object_model/scene_object.h"

namespace {

constexpr float kDegreesToRadians = 0.0174532924f;
constexpr float kRadiansToDegrees = 57.2957764f;
constexpr float kTurnRate = 20.0f;
constexpr float kTopSpeed = 250.0f;
constexpr float kClampX = 340.0f;
constexpr float kClampZ = 290.0f;
constexpr float kBulletSpeed = 500.0f;
constexpr float kFireInterval = 0.1f;
constexpr float kBombCooldown = 3.0f;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;

bool Held(unsigned key) {
    return KeyTable[key] != 0;
}

// The ship's facing as a matrix, from its "ROT" in degrees.
Matrix FacingOf(const SceneObject* ship) {
    float pitch = 0, yaw = 0, roll = 0;
    ship->GetRotation(pitch, yaw, roll);
    return RotationMatrixYawPitchRoll(yaw * kDegreesToRadians, pitch * kDegreesToRadians,
                                      roll * kDegreesToRadians);
}

}  // namespace

Vector3 YawTowards(float x, float z) {
    return {0.0f, std::atan2(x, z) * kRadiansToDegrees, 0.0f};
}

float CappedTurnRate(float rate, float dt) {
    return rate * dt > 1.0f ? 1.0f / dt : rate;
}

void ApplyKeyOverrides(ShipSticks& s) {
    if (Held('W'))
        s.ly = -1.0f;
    else if (Held('S'))
        s.ly = 1.0f;
    if (Held('A'))
        s.lx = -1.0f;
    else if (Held('D'))
        s.lx = 1.0f;
    if (Held(VK_LEFT))
        s.rx = -1.0f;
    else if (Held(VK_RIGHT))
        s.rx = 1.0f;
    if (Held(VK_UP))
        s.ry = -1.0f;
    else if (Held(VK_DOWN))
        s.ry = 1.0f;
}

ShipSticks ReadShipSticks() {
    ShipSticks s;
    GetStickAxes(0, s.lx, s.ly, s.rx, s.ry);
    ApplyStickSettings(s.lx, s.ly, s.rx, s.ry);
    ApplyKeyOverrides(s);
    return s;
}

void MoveShip(Game& game, const ShipSticks& s, float dt) {
    if (s.lx == 0.0f && s.ly == 0.0f) return;
    SceneObject* ship = game.ship;
    // Up the stick is up the screen, which is +z.
    const Vector3 aim = YawTowards(s.lx, -s.ly);
    ship->TurnTowards(aim.x, aim.y, aim.z, CappedTurnRate(kTurnRate, dt), dt);
    const float speed = kTopSpeed * std::min(std::fabs(s.lx) + std::fabs(s.ly), 1.0f);

    // The ship flies along its own facing, which lags behind the stick while it turns.
    const Matrix facing = FacingOf(ship);
    const Vector3 v = TransformNormalVector3({0.0f, 0.0f, speed}, facing);
    Vector3 p;
    ship->GetPosition(p.x, p.y, p.z);
    p.x += v.x * dt;
    p.y += v.y * dt;
    p.z += v.z * dt;
    if (p.x <= -kClampX)
        p.x = -kClampX;
    else if (p.x >= kClampX)
        p.x = kClampX;
    if (p.z <= -kClampZ)
        p.z = -kClampZ;
    else if (p.z >= kClampZ)
        p.z = kClampZ;
    ship->SetPosition(p.x, p.y, p.z);

    const Vector3 o = TransformNormalVector3({0.0f, 0.0f, -10.0f}, facing);
    const Vector3 exhaust{p.x + o.x, p.y + o.y, p.z + o.z};
    const int ticks = static_cast<int>(TickAccumulator);
    for (int i = 0; i < ticks; ++i) {
        const int r = std::rand() % 32 - 16;
        const int r2 = std::rand() % 32 - 16;
        game.Emit(ShipEffectsPool, exhaust,
                  {static_cast<float>(r) - 0.33f * v.x, 0.0f, static_cast<float>(r2) - 0.33f * v.z},
                  {0.0f, 0.0f, 0.0f}, 1.0f, kWhite);
    }
}

void FireFromShip(Game& game, const ShipSticks& s, float dt) {
    FireCooldown -= dt;
    if (FireCooldown > 0.0f) return;
    if (s.rx == 0.0f && s.ry == 0.0f) {
        // The stick at rest: the next push fires at once.
        FireCooldown = 0.0f;
        return;
    }
    const Vector3 d = NormalizeVector3({s.rx, 0.0f, -s.ry});
    Vector3 p;
    game.ship->GetPosition(p.x, p.y, p.z);
    game.FireBullet(p, {d.x * kBulletSpeed, d.y * kBulletSpeed, d.z * kBulletSpeed});
    // Added to what is left, so a held stick averages ten shots a second at any frame rate.
    FireCooldown += kFireInterval;
    PlayCue(CueGrenadeThrow);
}

void TriggerSmartBomb(Game& game, float dt) {
    BombCooldown -= dt;
    const bool trigger = ButtonPressed(0, 5) != 0 || ButtonPressed(0, 6) != 0 ||
                         ButtonPressed(0, 7) != 0 || ButtonPressed(0, 8) != 0 || Held(VK_RETURN);
    if (!trigger || Bombs <= 0 || BombCooldown > 0.0f) return;
    PlayCue(CueSmartBomb);
    BombCooldown = kBombCooldown;
    game.SmartBomb();
    Bombs -= 1;
}

void UpdateShip(Game& game, float dt) {
    if (!game.ship) return;
    const ShipSticks sticks = ReadShipSticks();
    MoveShip(game, sticks, dt);
    FireFromShip(game, sticks, dt);
    TriggerSmartBomb(game, dt);
}

void Game::SmartBomb() {
    // No points: the tier that an explosion returns is dropped.
    for (SceneObject* drone : DroneList)
        if (GetBool(drone, "ISV")) ExplodeDrone(drone);
}

void Game::ShipDestroyed() {
    SmartBomb();
    SetBool(ship, "ISV", false);
    Vector3 p;
    ship->GetPosition(p.x, p.y, p.z);
    for (int i = 0; i < 256; ++i) {
        const int a = std::rand() % 512 - 256;  // z
        const int b = std::rand() % 512 - 256;  // x
        Emit(ShipEffectsPool, p, {static_cast<float>(b), 0.0f, static_cast<float>(a)},
             {0.0f, 0.0f, 0.0f}, 2.0f, kWhite);
    }
    RespawnTimer = 3.0f;
    SpawnTimer = 5.0f;
    PlayCue(CueExplosionChorus);
}

void UpdateCamera(Game& game, float) {
    if (!game.ship) return;
    float x = 0, y = 0, z = 0;
    game.ship->GetPosition(x, y, z);
    // The view keeps 255 units to each side and 205 above and below it inside the arena.
    float cx = x;
    if (x - 255.0f < -350.0f)
        cx = -95.0f;
    else if (x + 255.0f > 350.0f)
        cx = 95.0f;
    float cz = z;
    if (z - 205.0f < -300.0f)
        cz = -95.0f;
    else if (z + 205.0f > 300.0f)
        cz = 95.0f;
    CameraEye = {cx, 500.0f, cz};
    ViewMatrix = LookAtMatrixLH(CameraEye, {cx, 0.0f, cz}, {0.0f, 0.0f, 1.0f});
}
