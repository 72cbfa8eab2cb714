// The player's ship: keys over the sticks, flight and walls, exhaust, the fire cool-down,
// the smart bomb, the ship's destruction and the camera.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "game/gamepad.h"
#include "game/settings.h"
#include "game/ship.h"
#include "platform/input/virtual_pad.h"
#include "tests/game/pad_teardown.h"
#include "tests/game/play_fixture.h"

namespace {

// Checks what one frame does to the player's ship, from the sticks and keys through turning,
// moving, exhaust, bullets and the smart bomb to its destruction and the camera. Most tests place
// the ship with Play, set globals such as KeyTable, FireCooldown or TickAccumulator, run one step
// with a frame time in seconds, and read back the ship, the globals and the particles recorded in
// game->emissions. That record grows until it is cleared, so loops clear it before a pass. Random
// velocities are checked by seeding std::rand again and repeating the draws, which makes the order
// of the draws part of the contract.
constexpr UINT kW = 'W', kA = 'A', kS = 'S', kD = 'D';

float Length(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The yaw is in degrees, 0 along +z and growing towards +x.
struct YawCase {
    float x, z, yaw;
};

TEST(YawTowardsTest, FacesTheDirectionInThePlane) {
    const YawCase cases[] = {{0, 1, 0},      {1, 0, 90}, {-1, 0, -90}, {1, 1, 45},
                             {-3, -3, -135}, {0, 0, 0},  {0.5f, 0, 90}};
    // The values follow atan2(x, z): (-3, -3) gives -135, and the length of the vector plays no
    // part. (0, 0) has no direction and gives 0.
    for (const YawCase& c : cases) {
        const Vector3 r = YawTowards(c.x, c.z);
        EXPECT_EQ(r.x, 0.0f);
        EXPECT_NEAR(r.y, c.yaw, 1e-4) << c.x << "," << c.z;
        EXPECT_EQ(r.z, 0.0f);
    }
    // Straight back may come out as 180 or -180, which are the same heading, so only the size is
    // compared.
    EXPECT_NEAR(std::fabs(YawTowards(0, -1).y), 180.0f, 1e-4);
}

struct KeyCase {
    const char* name;
    std::vector<UINT> keys;
    ShipSticks stick, expected;
};

// PlayTest already brings GoogleTest's Test base, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class KeyOverrideTest : public PlayTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyOverrideTest, AKeyReplacesOnlyItsOwnAxisAndTheFirstOfAPairWins) {
    for (UINT key : GetParam().keys) KeyTable[key] = 1;
    ShipSticks s = GetParam().stick;
    ApplyKeyOverrides(s);
    EXPECT_EQ(s.lx, GetParam().expected.lx);
    EXPECT_EQ(s.ly, GetParam().expected.ly);
    EXPECT_EQ(s.rx, GetParam().expected.rx);
    EXPECT_EQ(s.ry, GetParam().expected.ry);
}

// Up and left are -1. With W held, the stick's 0.4 on left y is replaced by -1, while 0.6 sideways
// and the right stick stay as they were. W with S gives -1, not a sum of 0.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyOverrideTest,
    ::testing::Values(
        KeyCase{"None", {}, {0.2f, 0.3f, -0.4f, 0.5f}, {0.2f, 0.3f, -0.4f, 0.5f}},
        KeyCase{"WAndSGoUp", {kW, kS}, {}, {0, -1, 0, 0}},
        KeyCase{"SAloneGoesDown", {kS}, {}, {0, 1, 0, 0}},
        KeyCase{"AAndDGoLeft", {kA, kD}, {}, {-1, 0, 0, 0}},
        KeyCase{"DAloneGoesRight", {kD}, {}, {1, 0, 0, 0}},
        KeyCase{"LeftAndRightFireLeft", {VK_LEFT, VK_RIGHT}, {}, {0, 0, -1, 0}},
        KeyCase{"UpAndDownFireUp", {VK_UP, VK_DOWN}, {}, {0, 0, 0, -1}},
        KeyCase{"DownFiresDown", {VK_DOWN}, {}, {0, 0, 0, 1}},
        KeyCase{"WKeepsTheStickSideways", {kW}, {0.6f, 0.4f, 0.1f, 0.2f}, {0.6f, -1, 0.1f, 0.2f}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SpeedCase {
    const char* name;
    float lx, ly, speed;
};

class ShipSpeedTest : public PlayTest, public ::testing::WithParamInterface<SpeedCase> {};

// The sum is of absolute values: 0.3 and -0.3 make 0.6, so 150 units a second, while 1 and -1 make
// 2 and are capped to 250.
TEST_P(ShipSpeedTest, SpeedIs250TimesTheStickSumCappedAtOne) {
    Play();
    const float dt = 0.02f;
    MoveShip(*game, {GetParam().lx, GetParam().ly, 0, 0}, dt);
    const Vector3 p = Position(ship);
    // The ship starts at the origin, so its distance from there over dt is the speed, whichever
    // way it faces.
    EXPECT_NEAR(Length(p) / dt, GetParam().speed, 0.1f);
}

INSTANTIATE_TEST_SUITE_P(
    Sticks, ShipSpeedTest,
    ::testing::Values(SpeedCase{"FullUp", 0, -1, 250}, SpeedCase{"HalfUp", 0, -0.5f, 125},
                      SpeedCase{"HalfRight", 0.5f, 0, 125}, SpeedCase{"WAndDCapped", 1, -1, 250},
                      SpeedCase{"SumBelowOne", 0.3f, -0.3f, 150}, SpeedCase{"AtRest", 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayTest, TheShipFliesAlongItsFacingWhichLagsBehindTheStick) {
    Play();
    // Facing +z, the stick pulled down: it turns in an arc instead of reversing at once.
    MoveShip(*game, {0, 1, 0, 0}, 0.01f);
    const Vector3 p = Position(ship);
    // The ship covers 2.5 units in this frame. Even with the turn of 36 degrees taken first, 2.5 ×
    // cos 36°, about 2.02, still points along +z.
    EXPECT_GT(p.z, 2.0f);
    // The turn closes a share of 20 × dt of the remaining angle: 0.2 of 180 degrees is 36.
    EXPECT_NEAR(Rotation(ship).y, 180.0f * 20.0f * 0.01f, 0.01f);
    // Straight up the screen with no turn at all.
    ship->SetPosition(0, 0, 0);
    ship->SetRotation(0, 0, 0);
    MoveShip(*game, {0, -1, 0, 0}, 0.1f);
    EXPECT_NEAR(Position(ship).x, 0.0f, 1e-4);
    EXPECT_NEAR(Position(ship).z, 25.0f, 1e-3);
}

// A slow machine: from rate × dt = 2 on, an uncapped turn would flip between 180 and 0.
TEST_F(PlayTest, AtAnyFrameRateTheShipSettlesOnTheStick) {
    // The share 20 × dt is capped at 1. Frames of 0.1 and 0.25 s would give 2 and 5 and so land on
    // 90 at once, 0.05 s gives exactly 1, and 1/60 s gives a third, 30 degrees.
    const struct {
        float dt;
        float afterOne;  // the heading after the first frame, from 0 towards 90
    } cases[] = {{0.1f, 90}, {0.25f, 90}, {0.05f, 90}, {1.0f / 60, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dt);
        Play();
        ship->SetRotation(0, 0, 0);
        MoveShip(*game, {1, 0, 0, 0}, c.dt);
        EXPECT_NEAR(Rotation(ship).y, c.afterOne, 1e-3);
        // At 60 frames a second each frame leaves two thirds of the angle, so after 200 more
        // nothing measurable remains. The ship reaches the wall meanwhile, which must not disturb
        // its heading.
        for (int frame = 0; frame < 200; ++frame) MoveShip(*game, {1, 0, 0, 0}, c.dt);
        EXPECT_NEAR(Rotation(ship).y, 90.0f, 1e-3);
    }
}

struct WallCase {
    const char* name;
    float x, z, yaw, lx, ly;
    float expectX, expectZ;  // NAN: moved freely, only bounded
};

class ShipWallTest : public PlayTest, public ::testing::WithParamInterface<WallCase> {};

TEST_P(ShipWallTest, TheShipStaysInsideTheClampAndSlidesAlongAWall) {
    const WallCase& c = GetParam();
    Play(c.x, c.z);
    // The start heading matches the stick, so no turn mixes into the distance; 270 in "Left" is
    // the same heading as -90.
    ship->SetRotation(0, c.yaw, 0);
    MoveShip(*game, {c.lx, c.ly, 0, 0}, 0.1f);
    const Vector3 p = Position(ship);
    // A comparison with NAN fails whatever the position is, so those axes get only the bounds
    // below.
    if (!std::isnan(c.expectX)) {
        EXPECT_NEAR(p.x, c.expectX, 1e-3);
    }
    if (!std::isnan(c.expectZ)) {
        EXPECT_NEAR(p.z, c.expectZ, 1e-3);
    }
    EXPECT_GE(p.x, -340.0f);
    EXPECT_LE(p.x, 340.0f);
    EXPECT_GE(p.z, -290.0f);
    EXPECT_LE(p.z, 290.0f);
    EXPECT_EQ(p.y, 0.0f);
}

// A frame of 0.1 s covers 25 units. "Right" would reach 360 and is held at 340, while "JustInside"
// ends at 325 untouched. In "Corner" each axis gains about 17.7, so both pass their bounds and are
// clamped separately.
INSTANTIATE_TEST_SUITE_P(
    Walls, ShipWallTest,
    ::testing::Values(WallCase{"Right", 335, 0, 90, 1, 0, 340, 0},
                      WallCase{"Left", -335, 0, 270, -1, 0, -340, 0},
                      WallCase{"Top", 0, 285, 0, 0, -1, 0, 290},
                      WallCase{"Bottom", 0, -285, 180, 0, 1, 0, -290},
                      WallCase{"Corner", 338, 288, 45, 1, -1, 340, 290},
                      // Pressed against the right wall heading up and right: it slides up.
                      WallCase{"SlidesUp", 340, 0, 45, 1, -1, 340, NAN},
                      WallCase{"JustInside", 300, 0, 90, 1, 0, 325, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayTest, SlidingAlongTheWallStillGainsHeight) {
    Play(340, 0);
    ship->SetRotation(0, 45, 0);
    MoveShip(*game, {1, -1, 0, 0}, 0.1f);
    // Along 45 degrees the free axis gains 25 × cos 45°, about 17.7. A clamp that undid the whole
    // move would leave z at 0.
    EXPECT_GT(Position(ship).z, 10.0f);
}

struct TickCase {
    float accumulator;
    int particles;
};

TEST_F(PlayTest, ExhaustIsOneParticlePerTickBehindTheShipWhileItMoves) {
    // Only whole ticks count: 0.9 gives no particle and 5.2 gives five.
    const TickCase cases[] = {{0.0f, 0}, {0.9f, 0}, {1.0f, 1}, {2.5f, 2}, {5.2f, 5}};
    for (const TickCase& c : cases) {
        Play();
        // Facing the stick already, the ship does not turn, so its velocity has no z part and the
        // drift is purely along x.
        ship->SetRotation(0, 90, 0);
        game->emissions.clear();
        TickAccumulator = c.accumulator;
        std::srand(42);
        MoveShip(*game, {1, 0, 0, 0}, 0.01f);
        const std::vector<Emission> exhaust = game->Into(ShipEffectsPool);
        ASSERT_EQ(exhaust.size(), static_cast<std::size_t>(c.particles)) << c.accumulator;
        // v is (250, 0, 0): the exhaust leaves 10 units behind and drifts back at a third.
        std::srand(42);
        for (const Emission& e : exhaust) {
            // Each particle takes two draws, x before z, each from -16 to 15. They stand in
            // separate statements because C++ does not fix the order in which function arguments
            // are evaluated. The drift adds -82.5 to x.
            const int r = std::rand() % 32 - 16;
            const int r2 = std::rand() % 32 - 16;
            EXPECT_NEAR(e.position.x, Position(ship).x - 10.0f, 1e-3);
            EXPECT_NEAR(e.position.z, 0.0f, 1e-3);
            EXPECT_NEAR(e.velocity.x, r - 0.33f * 250.0f, 1e-2);
            EXPECT_EQ(e.velocity.y, 0.0f);
            EXPECT_NEAR(e.velocity.z, static_cast<float>(r2), 1e-2);
            EXPECT_EQ(e.life, 1.0f);
            EXPECT_EQ(e.color, 0xFFFFFFFFu);
        }
        // Equal totals mean that nothing went to another pool.
        EXPECT_EQ(game->emissions.size(), exhaust.size());
    }
    // Resting sticks: no turn, no move, no exhaust.
    game->emissions.clear();
    // Three ticks are due, so only the resting sticks can explain the missing exhaust.
    TickAccumulator = 3.0f;
    ship->SetPosition(1, 0, 2);
    // YawTowards(0, 0) is 0, so a step that turned towards resting sticks would pull the ship away
    // from 33.
    ship->SetRotation(0, 33, 0);
    MoveShip(*game, {0, 0, 0, 0}, 0.1f);
    EXPECT_TRUE(game->emissions.empty());
    EXPECT_FLOAT_EQ(Position(ship).x, 1.0f);
    EXPECT_FLOAT_EQ(Rotation(ship).y, 33.0f);
}

// One frame of FireFromShip: its time, the right stick, and what it should leave.
struct FireStep {
    float dt, rx, ry;
    bool fires;
    float cooldownAfter;
};

TEST_F(PlayTest, FireCoolDownAddsATenthToWhatIsLeftAndFiresAtMostOnceAFrame) {
    Play(12, -7);
    FireCooldown = 0.1f;
    // Each row starts from the cool-down the row before it left. With the stick pushed, dt comes
    // off first and a shot adds 0.1: 0 - 0.016 + 0.1 = 0.084, and later 0.034 - 0.25 + 0.1 =
    // -0.116. That debt lets the next frame fire too, but a resting stick wipes it.
    const FireStep steps[] = {
        {0.2f, 0, 0, false, 0.0f},         // at rest: the cool-down is set to 0
        {0.016f, 1, 0, true, 0.084f},      // the first push fires at once
        {0.05f, 1, 0, false, 0.034f},      // still cooling
        {0.25f, 1, 0, true, -0.116f},      // a long frame: still one bullet only
        {0.01f, 1, 0, true, -0.026f},      // behind, so the next frame fires again
        {0.01f, 0, 0, false, 0.0f},        // let go while behind: no backlog kept
        {0.01f, 0.2f, 0.0f, true, 0.09f},  // a slight push fires at full speed
    };
    // Counts the steps, not the shots: it goes up after each row and only labels a failure.
    int bullets = 0;
    for (const FireStep& s : steps) {
        game->emissions.clear();
        FireFromShip(*game, {0, 0, s.rx, s.ry}, s.dt);
        const std::vector<Emission> shots = game->Into(BulletPool);
        ASSERT_EQ(shots.size(), s.fires ? 1u : 0u) << "step " << bullets;
        EXPECT_NEAR(FireCooldown, s.cooldownAfter, 1e-5);
        if (s.fires) {
            EXPECT_NEAR(shots[0].position.x, 12.0f, 1e-4);
            EXPECT_NEAR(shots[0].position.z, -7.0f, 1e-4);
            // The push of 0.2 in the last row must reach 500 as well, so the stick gives the
            // direction but not the speed.
            EXPECT_NEAR(Length(shots[0].velocity), 500.0f, 1e-2);
            EXPECT_EQ(shots[0].life, 2.0f);
            EXPECT_EQ(shots[0].color, 0xFFFFFFFFu);
        }
        ++bullets;
    }
}

TEST_F(PlayTest, BulletsLeaveAlongTheRightStickWithUpTheScreenAsPlusZ) {
    struct Aim {
        float rx, ry, vx, vz;
    };
    // The y axis is flipped on the way to z: stick up, -1, flies along +500. On the diagonal each
    // part is 500 / √2, about 353.553.
    const Aim aims[] = {{1, 0, 500, 0},
                        {-1, 0, -500, 0},
                        {0, -1, 0, 500},
                        {0, 0.3f, 0, -500},
                        {1, -1, 353.553f, 353.553f}};
    Play();
    for (const Aim& a : aims) {
        game->emissions.clear();
        // The shot before left about 0.09, which a frame of 0.01 s would not use up, so the next
        // aim would not fire.
        FireCooldown = 0.0f;
        FireFromShip(*game, {0, 0, a.rx, a.ry}, 0.01f);
        const std::vector<Emission> shots = game->Into(BulletPool);
        ASSERT_EQ(shots.size(), 1u);
        EXPECT_NEAR(shots[0].velocity.x, a.vx, 1e-2);
        EXPECT_EQ(shots[0].velocity.y, 0.0f);
        EXPECT_NEAR(shots[0].velocity.z, a.vz, 1e-2);
    }
}

TEST_F(PlayTest, AHeldStickFiresTenBulletsASecondAtAnyFrameRate) {
    // What a shot overshoots carries over to the next. At 144 frames a second a tenth lasts 14.4
    // frames, so gaps of 14 and 15 frames mix. At 10 every frame has to fire, the slowest rate
    // that can still reach ten a second.
    for (const int fps : {10, 30, 60, 144}) {
        Play();
        FireCooldown = 0.0f;
        game->emissions.clear();
        for (int frame = 0; frame < fps * 3; ++frame)
            FireFromShip(*game, {0, 0, 1, 0}, 1.0f / static_cast<float>(fps));
        EXPECT_NEAR(static_cast<double>(game->Into(BulletPool).size()), 30.0, 1.0) << fps;
    }
}

struct BombCase {
    const char* name;
    int bombs;
    float cooldown;
    bool enter;
    float dt;
    bool goesOff;
    float cooldownAfter;
};

class SmartBombTest : public PlayTest, public ::testing::WithParamInterface<BombCase> {};

TEST_P(SmartBombTest, StockAndCoolDownDecide) {
    const BombCase& c = GetParam();
    Play();
    Bombs = c.bombs;
    BombCooldown = c.cooldown;
    KeyTable[VK_RETURN] = c.enter ? 1 : 0;
    Show(3, 100, 100);
    Show(15, -100, 50);
    // Starting from 77 reveals a score that was reset as well as one that was raised.
    Score = 77;
    TriggerSmartBomb(*game, c.dt);
    EXPECT_EQ(game->smartBombs, c.goesOff ? 1 : 0);
    EXPECT_EQ(Bombs, c.goesOff ? c.bombs - 1 : c.bombs);
    EXPECT_NEAR(BombCooldown, c.cooldownAfter, 1e-6);
    EXPECT_EQ(ActiveDrones, c.goesOff ? 0 : 2);
    EXPECT_EQ(GetBool(Drone(3), "ISV"), !c.goesOff);
    EXPECT_EQ(Score, 77u);  // a smart bomb scores nothing
    EXPECT_EQ(Kills, 0u);
}

// The cool-down runs with or without a trigger or stock, so "NoStock" ends at -0.1. Reaching
// exactly 0 is enough to go off. A bomb sets 3 seconds instead of adding them: "LastBomb" starts
// at -2 and still ends at 3.
INSTANTIATE_TEST_SUITE_P(
    Rules, SmartBombTest,
    ::testing::Values(BombCase{"Ready", 5, 0, true, 0.1f, true, 3.0f},
                      BombCase{"LastBomb", 1, -2, true, 0.1f, true, 3.0f},
                      BombCase{"NoStock", 0, 0, true, 0.1f, false, -0.1f},
                      BombCase{"CoolingDown", 5, 0.5f, true, 0.1f, false, 0.4f},
                      BombCase{"CoolDownRunsOutThisFrame", 5, 0.1f, true, 0.1f, true, 3.0f},
                      BombCase{"NoTrigger", 5, 0, false, 0.1f, false, -0.1f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayTest, EnterHeldSetsOffOneBombEveryThreeSecondsWhileBombsLast) {
    Play();
    Bombs = 3;
    KeyTable[VK_RETURN] = 1;
    int frames = 0;
    std::vector<int> at;
    for (; frames < 1200; ++frames) {  // 12 s
        const int before = Bombs;
        TriggerSmartBomb(*game, 0.01f);
        // A drop in the stock marks the frame in which a bomb went off.
        if (Bombs != before) at.push_back(frames);
    }
    ASSERT_EQ(at.size(), 3u);
    EXPECT_EQ(at[0], 0);
    // Three seconds are 300 frames of 0.01 s. Repeated subtraction in floats may end just above 0
    // and cost one more frame, and the third bomb can be late twice, hence its wider tolerance.
    // The last 600 frames find the stock empty.
    EXPECT_NEAR(at[1], 300, 1);
    EXPECT_NEAR(at[2], 600, 2);
    EXPECT_EQ(Bombs, 0);
}

TEST_F(PlayTest, TheBombCoolDownRunsAndABombGoesOffOnlyWhileTheShipIsVisible) {
    Play();
    SetBool(ship, "ISV", false);
    // Longer than the 0.5 s frame that follows, so the ship does not come back during it.
    RespawnTimer = 2.0f;
    BombCooldown = 1.0f;
    KeyTable[VK_RETURN] = 1;
    Show(3, 100, 100);
    game->UpdatePlayer(0.5f);
    EXPECT_FLOAT_EQ(BombCooldown, 1.0f);
    EXPECT_EQ(Bombs, 5);
    EXPECT_TRUE(GetBool(Drone(3), "ISV"));
    SetBool(ship, "ISV", true);
    game->UpdatePlayer(0.5f);
    EXPECT_FLOAT_EQ(BombCooldown, 0.5f);
    // 0.5 - 0.5 is exactly 0 in floats, so the bomb goes off in this very frame.
    game->UpdatePlayer(0.5f);
    EXPECT_EQ(Bombs, 4);
    EXPECT_FALSE(GetBool(Drone(3), "ISV"));
}

TEST_F(PlayTest, ASmartBombWithNoDroneStillCostsABomb) {
    Play();
    KeyTable[VK_RETURN] = 1;
    TriggerSmartBomb(*game, 0.01f);
    EXPECT_EQ(Bombs, 4);
    // The particles come from exploding drones; the bomb emits none of its own.
    EXPECT_TRUE(game->emissions.empty());
}

TEST_F(PlayTest, UpdateShipRunsInputMovementFiringAndBombInOneFrame) {
    Play();
    KeyTable[kW] = 1;
    KeyTable[VK_RIGHT] = 1;
    KeyTable[VK_RETURN] = 1;
    // With no cool-down left and one whole tick due, the frame owes exactly one bullet and one
    // exhaust particle.
    FireCooldown = 0.0f;
    TickAccumulator = 1.0f;
    UpdateShip(*game, 0.1f);
    EXPECT_NEAR(Position(ship).z, 25.0f, 1e-3);
    const std::vector<Emission> shots = game->Into(BulletPool);
    ASSERT_EQ(shots.size(), 1u);
    // Fired from where the movement of this frame left the ship.
    EXPECT_NEAR(shots[0].position.z, 25.0f, 1e-3);
    EXPECT_NEAR(shots[0].velocity.x, 500.0f, 1e-3);
    EXPECT_EQ(game->Into(ShipEffectsPool).size(), 1u);
    EXPECT_EQ(Bombs, 4);
}

TEST_F(PlayTest, ShipDestroyedExplodesEveryDroneWithoutScoreAndHidesTheShip) {
    Play(30, -40);
    Show(0, 100, 100);
    Show(22, -100, 50);
    Show(44, 0, 250);
    // Both timers start away from 3 and 5, so the checks below see them being set.
    RespawnTimer = -1.0f;
    SpawnTimer = 0.5f;
    std::srand(9);
    game->ShipDestroyed();
    EXPECT_FALSE(GetBool(ship, "ISV"));
    EXPECT_EQ(ActiveDrones, 0);
    for (SceneObject* drone : DroneList) EXPECT_FALSE(GetBool(drone, "ISV"));
    EXPECT_EQ(Score, 0u);
    EXPECT_EQ(Kills, 0u);
    EXPECT_EQ(RespawnTimer, 3.0f);
    EXPECT_EQ(SpawnTimer, 5.0f);

    // Three drone explosions first (128 draws of two each), then 256 of the ship: z first.
    std::srand(9);
    // Skips the 768 draws the drones used up. This holds only while the drones explode before the
    // ship and each particle takes two draws.
    for (int i = 0; i < 3 * 128 * 2; ++i) std::rand();
    // From here on this name hides the fixture's ship object and stands for the particles.
    const std::vector<Emission> ship = game->Into(ShipEffectsPool);
    ASSERT_EQ(ship.size(), 256u);
    EXPECT_EQ(game->Into(DroneEffectsPool).size(), 3u * 128u);
    for (const Emission& e : ship) {
        // The first draw belongs to z and the second to x, each from -256 to 255; swapping these
        // two lines would break the match.
        const int a = std::rand() % 512 - 256;
        const int b = std::rand() % 512 - 256;
        EXPECT_EQ(e.velocity.x, static_cast<float>(b));
        EXPECT_EQ(e.velocity.z, static_cast<float>(a));
        EXPECT_EQ(e.velocity.y, 0.0f);
        EXPECT_NEAR(e.position.x, 30.0f, 1e-4);
        EXPECT_NEAR(e.position.z, -40.0f, 1e-4);
        EXPECT_EQ(e.life, 2.0f);
        EXPECT_EQ(e.color, 0xFFFFFFFFu);
    }
}

// A software pad as pad 0, read by the game's own poll.
class ShipPadTest : public PlayTest {
  protected:
    void SetUp() override {
        PlayTest::SetUp();
        // The pad is attached before DirectInput is set up, so that it is there when devices are
        // looked for.
        pad = VirtualPadAttach(VirtualPadKind::Mapped);
        ASSERT_GE(pad, 0);
        InitDirectInput();
        UpdateInputState();  // the first poll only acquires the pad
        // Taken before a test changes them, so that TearDown can hand the same settings on to
        // later tests.
        saved = {LeftDeadZone, RightDeadZone, InvertLeftY};
    }
    void TearDown() override {
        LeftDeadZone = saved.left, RightDeadZone = saved.right, InvertLeftY = saved.invert;
        UnplugPadsAtRest();
        PlayTest::TearDown();
    }
    // The game sees a pad only through its poll, so each change is followed by one.
    void Axis(PadAxis axis, int value) {
        VirtualPadSetAxis(pad, axis, value);
        UpdateInputState();
    }
    int pad = -1;
    struct {
        float left, right;
        std::uint8_t invert;
    } saved{};
};

TEST_F(ShipPadTest, TheSticksComeThroughInversionAndDeadZonesAndKeysStillWin) {
    LeftDeadZone = 0.2f;
    RightDeadZone = 0.2f;
    // 16384 of 32768 is 0.5. It lies outside the dead zone of 0.2 and is not rescaled, which gives
    // 125 units a second.
    Axis(PadAxis::LeftX, 16384);
    ShipSticks s = ReadShipSticks();
    EXPECT_NEAR(s.lx, 0.5f, 1e-3);
    Play();
    MoveShip(*game, s, 0.02f);
    EXPECT_NEAR(Length(Position(ship)) / 0.02f, 125.0f, 0.2f);

    // Inside the dead zone: no turn, no move, no exhaust.
    ship->SetPosition(0, 0, 0);
    ship->SetRotation(0, 0, 0);
    game->emissions.clear();
    TickAccumulator = 1.0f;
    // 3000 of 32768 is about 0.09, inside the dead zone. The tick set above would yield a particle
    // if the ship moved.
    Axis(PadAxis::LeftX, 3000);
    s = ReadShipSticks();
    EXPECT_EQ(s.lx, 0.0f);
    MoveShip(*game, s, 0.02f);
    EXPECT_EQ(Length(Position(ship)), 0.0f);
    EXPECT_EQ(Rotation(ship).y, 0.0f);
    EXPECT_TRUE(game->emissions.empty());

    // The stick pushed up with the inversion on reads down; W held puts up back.
    InvertLeftY = 1;
    Axis(PadAxis::LeftY, -32768);
    EXPECT_NEAR(ReadShipSticks().ly, 1.0f, 1e-3);
    // Keys are laid over the sticks after the inversion, so W stays -1 even though the stick now
    // reads 1.
    KeyTable[kW] = 1;
    EXPECT_EQ(ReadShipSticks().ly, -1.0f);
    Axis(PadAxis::RightX, -32768);
    EXPECT_NEAR(ReadShipSticks().rx, -1.0f, 1e-3);
}

TEST_F(ShipPadTest, ANewPressOfButtonsFiveToEightSetsOffOneSmartBomb) {
    // Buttons 5 to 8 of the state record.
    const PadButton buttons[] = {PadButton::RightShoulder, PadButton::Back, PadButton::Start,
                                 PadButton::LeftStick};
    Play();
    for (PadButton button : buttons) {
        // Clears the 3 seconds left by the previous button's bomb, so that only the press decides.
        BombCooldown = 0.0f;
        const int before = Bombs;
        VirtualPadSetButton(pad, button, true);
        UpdateInputState();
        TriggerSmartBomb(*game, 0.01f);
        EXPECT_EQ(Bombs, before - 1);
        // Held, it sets off no second bomb once the cool-down has run out.
        BombCooldown = 0.0f;
        // This second poll turns the new press into a held button; without it the same press could
        // count again.
        UpdateInputState();
        TriggerSmartBomb(*game, 0.01f);
        EXPECT_EQ(Bombs, before - 1);
        VirtualPadSetButton(pad, button, false);
        // The release has to be polled too, before the next button is pressed.
        UpdateInputState();
    }
    // Four bombs out of five are gone. The one left matters below: the left shoulder must fail as
    // a trigger, not for want of stock.
    EXPECT_EQ(Bombs, 1);
    // Button 4, the left shoulder, is no trigger.
    BombCooldown = 0.0f;
    VirtualPadSetButton(pad, PadButton::LeftShoulder, true);
    UpdateInputState();
    TriggerSmartBomb(*game, 0.01f);
    EXPECT_EQ(Bombs, 1);
}

struct CameraCase {
    float x, z, cx, cz;
};

TEST_F(PlayTest, TheCameraFollowsTheShipWithinNinetyFiveUnits) {
    // Each axis is held within 95 by itself: (-340, 290) gives (-95, 95), while (0, -200) keeps
    // its x of 0.
    const CameraCase cases[] = {
        {300, 0, 95, 0},      {-50, 0, -50, 0},     {95, 95, 95, 95},     {96, 96, 95, 95},
        {-95, -95, -95, -95}, {-96, -96, -95, -95}, {-340, 290, -95, 95}, {0, -200, 0, -95},
    };
    for (const CameraCase& c : cases) {
        ship->SetPosition(c.x, 0, c.z);
        SetBool(ship, "ISV", c.x > 0);  // hidden or not, the camera follows
        UpdateCamera(*game, 0.01f);
        EXPECT_FLOAT_EQ(CameraEye.x, c.cx) << c.x << "," << c.z;
        EXPECT_FLOAT_EQ(CameraEye.y, 500.0f);
        EXPECT_FLOAT_EQ(CameraEye.z, c.cz) << c.x << "," << c.z;
        // Straight down on the centre, +x to the right and +z up the screen.
        const Vector3 centre = TransformCoordVector3({c.cx, 0, c.cz}, ViewMatrix);
        EXPECT_NEAR(centre.x, 0.0f, 1e-3);
        EXPECT_NEAR(centre.y, 0.0f, 1e-3);
        EXPECT_NEAR(centre.z, 500.0f, 1e-3);
        const Vector3 right = TransformCoordVector3({c.cx + 10, 0, c.cz}, ViewMatrix);
        EXPECT_NEAR(right.x, 10.0f, 1e-3);
        const Vector3 up = TransformCoordVector3({c.cx, 0, c.cz + 10}, ViewMatrix);
        EXPECT_NEAR(up.y, 10.0f, 1e-3);
    }
}

}  // namespace
