// The drones: the group table, spawning on the rim with its keep-away and gate, steering by
// group, the attract screen's wandering, touching the ship, exhaust and explosions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/ship.h"
#include "tests/game/play_fixture.h"

namespace {

bool Visible(const SceneObject* drone) {
    return GetBool(drone, "ISV");
}

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The spawn point that the next two draws give.
Vector3 NextSpawnPoint() {
    // Z is drawn before x, and the two draws must stay in that order, because tests seed rand(),
    // call this, then seed it again alike so that the spawn under test uses the same numbers. The
    // draws, z in -300 to 299 and x in -350 to 349, give only a direction. The unit vector is then
    // stretched onto an ellipse with half-axes 350 and 300, so draws of z = 0 and x = -100 land at
    // (-350, 0, 0).
    const int z0 = std::rand() % 600 - 300;
    const int x0 = std::rand() % 700 - 350;
    const Vector3 n = NormalizeVector3({static_cast<float>(x0), 0, static_cast<float>(z0)});
    return {350.0f * n.x, 0, 300.0f * n.z};
}

TEST(DroneTypeTableTest, GroupsFollowTheTypeIndex) {
    // Both ends of each group are checked: four groups of ten types, then a last one of five,
    // types 40 to 44.
    const std::pair<int, int> groups[] = {{0, 0},  {9, 0},  {10, 1}, {19, 1}, {20, 2},
                                          {29, 2}, {30, 3}, {39, 3}, {40, 4}, {44, 4}};
    for (const auto& [type, group] : groups) EXPECT_EQ(DroneGroupOf(type), group) << type;
    const std::uint32_t unlocks[] = {0, 20, 100, 1000, 2000};
    for (int g = 0; g < DroneGroupCount; ++g) {
        EXPECT_EQ(DroneTypeTable[g].tier, g + 1);
        EXPECT_EQ(DroneTypeTable[g].unlockKills, unlocks[g]);
    }
    EXPECT_EQ(std::wcscmp(DroneTypeTable[0].meshFile, L"X\\SPACESTATION7.X"), 0);
    EXPECT_EQ(DroneTypeTable[4].rotationOffset.z, 90.0f);
}

TEST_F(PlayTest, SpawnsLieOnTheEllipseInsideTheArenaAndFaceThePointKeptAwayFrom) {
    Play();
    // The index seed % 10 stays within types 0 to 9, the group whose render offset is checked
    // below. Forty seeds use each of these ten drones four times, so visibility and the active
    // count are put back at the top of each round.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SceneObject* drone = Drone(static_cast<int>(seed % 10));
        SetBool(drone, "ISV", false);
        ActiveDrones = 0;
        DroneSpeed = 12.5f;
        std::srand(seed);
        const Vector3 expected = NextSpawnPoint();
        std::srand(seed);
        // A leftover age, so that the check for 0 further down shows that spawning resets it.
        drone->age = 9.0f;
        // The point kept away from is the origin. No point of the ellipse is nearer to it than
        // 300, so the 200-unit limit can't refuse any of these spawns.
        game->SpawnDrone(drone, 0, 0, 0);
        ASSERT_TRUE(Visible(drone)) << seed;
        const Vector3 p = Position(drone);
        EXPECT_NEAR(p.x, expected.x, 1e-3);
        EXPECT_NEAR(p.z, expected.z, 1e-3);
        EXPECT_EQ(p.y, 0.0f);
        EXPECT_NEAR((p.x / 350) * (p.x / 350) + (p.z / 300) * (p.z / 300), 1.0f, 1e-4);
        // Facing the origin: the direction of its yaw points back at it.
        const float yaw = Rotation(drone).y * 0.0174532924f;
        // Yaw 0 faces +z and 90 faces +x, so the forward direction is (sin yaw, cos yaw). It has
        // to equal the unit vector from the spawn point to the origin, which is -p divided by its
        // length.
        EXPECT_NEAR(std::sin(yaw), -p.x / std::hypot(p.x, p.z), 1e-3);
        EXPECT_NEAR(std::cos(yaw), -p.z / std::hypot(p.x, p.z), 1e-3);
        EXPECT_EQ(GetFloat(drone, "SPD"), 12.5f);
        Vector3 pof;
        GetVector3(drone, "POF", pof.x, pof.y, pof.z);
        EXPECT_EQ(pof.y, -5.0f);  // a station
        EXPECT_EQ(drone->age, 0.0f);
        EXPECT_EQ(ActiveDrones, 1);
    }
    // Other groups get no render offset.
    std::srand(3);
    game->SpawnDrone(Drone(12), 0, 0, 0);
    // A null string means that the property was never set, which is different from an offset of
    // zero.
    EXPECT_EQ(GetString(Drone(12), "POF"), nullptr);
}

struct KeepAwayCase {
    float height;  // the point kept away from, straight above the spawn point
    bool placed;
};

TEST_F(PlayTest, ASpawnCloserThan200UnitsToThePointIsRefused) {
    AttractMode = false;
    const KeepAwayCase cases[] = {
        {0, false}, {150, false}, {199.99f, false}, {200, true}, {200.01f, true}};
    for (const KeepAwayCase& c : cases) {
        SceneObject* drone = Drone(11);
        SetBool(drone, "ISV", false);
        // A marker position: a refused spawn must leave the drone where it was, which the x of 1
        // shows afterwards.
        drone->SetPosition(1, 2, 3);
        ActiveDrones = 0;
        std::srand(77);
        const Vector3 p = NextSpawnPoint();
        std::srand(77);
        // The x and z are those of the coming spawn point, so the height alone is the distance.
        // The limit itself is allowed: 199.99 is refused and 200 is placed.
        game->SpawnDrone(drone, p.x, c.height, p.z);
        EXPECT_EQ(Visible(drone), c.placed) << c.height;
        EXPECT_EQ(ActiveDrones, c.placed ? 1 : 0);
        if (!c.placed) {
            EXPECT_FLOAT_EQ(Position(drone).x, 1.0f);
        }
    }
}

TEST_F(PlayTest, ASpawnTakesExactlyTwoDrawsZFirst) {
    AttractMode = false;
    std::srand(5);
    // Two draws are thrown away to learn the third. If the spawn took one draw more or fewer, the
    // rand() after it would give another number, and tests that predict later draws from a seed
    // would go wrong.
    std::rand();
    std::rand();
    const int next = std::rand();
    std::srand(5);
    game->SpawnDrone(Drone(0), 0, 0, 0);
    EXPECT_EQ(std::rand(), next);
}

// One hidden station, due this frame, against the gate.
struct GateCase {
    const char* name;
    // This and burstDelay are the values that the gate sees once the frame's time is off. The test
    // adds the 0.01 back before the update, so 0 here means a timer that has just run out.
    float spawnTimer;
    int active, maxDrones;
    float burstDelay;
    bool banner, shipAlive;
    bool spawns;
    bool counts;  // false: skipped, "SPN" unchanged
};

class SpawnGateTest : public PlayTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(SpawnGateTest, ADueDronePassesOnTheTimerOrBelowMaxDronesOutsideABurstPause) {
    const GateCase& c = GetParam();
    Play();
    SetBool(ship, "ISV", c.shipAlive);
    // At 100 the other drones are far from due, so drone 0 is the only one that can reach the gate
    // in this frame.
    for (SceneObject* drone : DroneList) SetFloat(drone, "SPN", 100.0f);
    SetFloat(Drone(0), "SPN", 0.005f);
    SpawnTimer = c.spawnTimer + 0.01f;  // the frame takes 0.01 off first
    BurstDelay = c.burstDelay + 0.01f;
    ActiveDrones = c.active;
    MaxDrones = c.maxDrones;
    SpawnInterval = 4.5f;
    LevelBanner = c.banner;
    game->UpdateDrones(0.01f);
    EXPECT_EQ(Visible(Drone(0)), c.spawns);
    EXPECT_EQ(ActiveDrones, c.active + (c.spawns ? 1 : 0));
    // A due drone is put off by 3 seconds whether or not it gets through: 0.005 - 0.01 + 3 =
    // 2.995. Under the banner or without a ship the countdown stands still at 0.005.
    EXPECT_NEAR(GetFloat(Drone(0), "SPN"), c.counts ? 2.995f : 0.005f, 1e-5);
    // The timer itself runs on even under the banner or with the ship hidden: there it falls from
    // 0.01 to 0 while the drones' own countdowns stand. Only a spawn sets it back to
    // SpawnInterval.
    EXPECT_NEAR(SpawnTimer, c.spawns ? 4.5f : c.spawnTimer, 1e-5);
    EXPECT_EQ(BurstCount, c.spawns ? 1 : 0);
    EXPECT_NEAR(GetFloat(Drone(1), "SPN"), c.counts ? 99.99f : 100.0f, 1e-4);
}

// There are two ways through the gate. A timer at zero wins over everything but the banner and a
// hidden ship: TimerJustAtZero spawns with 9 drones active of 5 and a pause of 1 second left. With
// time still on the timer, the drone needs both a free place and no pause, so 4 of 5 passes, 5 of
// 5 doesn't, and 0 of 5 fails while 0.05 of the pause is left.
INSTANTIATE_TEST_SUITE_P(
    Gate, SpawnGateTest,
    ::testing::Values(GateCase{"TimerRunOutAtMaxDrones", 0, 5, 5, 0, false, true, true, true},
                      GateCase{"TimerJustAtZero", 0, 9, 5, 1, false, true, true, true},
                      GateCase{"BelowMaxDrones", 1, 4, 5, 0, false, true, true, true},
                      GateCase{"AtMaxDrones", 1, 5, 5, 0, false, true, false, true},
                      GateCase{"BurstPause", 1, 0, 5, 0.05f, false, true, false, true},
                      GateCase{"LevelBanner", 0, 0, 5, 0, true, true, false, false},
                      GateCase{"ShipHidden", 0, 0, 5, 0, false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayTest, EveryFifthSpawnPausesTheQuickPathAndTheRestWaitThreeSeconds) {
    Play();
    MaxDrones = 20;
    // After the frame 0.99 is left, so the first spawn passes by the free places and not by the
    // timer. It sets the timer to 5, which keeps that other way closed for the drones after it.
    SpawnTimer = 1.0f;
    SpawnInterval = 5.0f;
    BurstCount = 2;  // carried over from an earlier game
    for (SceneObject* drone : DroneList) SetFloat(drone, "SPN", 0.001f);
    game->UpdateDrones(0.01f);
    // Three stations bring the count to 5; the pause then closes the path for the rest.
    for (int i = 0; i < DroneCount; ++i) EXPECT_EQ(Visible(Drone(i)), i < 3) << i;
    EXPECT_EQ(ActiveDrones, 3);
    EXPECT_EQ(BurstCount, 0);
    EXPECT_FLOAT_EQ(BurstDelay, 0.1f);
    // Spawned or turned away, each drone was due and waits again: 0.001 - 0.01 + 3 = 2.991.
    for (int i = 0; i < DroneCount; ++i) EXPECT_NEAR(GetFloat(Drone(i), "SPN"), 2.991f, 1e-5) << i;
    EXPECT_FLOAT_EQ(SpawnTimer, 5.0f);
}

struct UnlockCase {
    int type;
    std::uint32_t kills;
    bool spawns;
};

TEST_F(PlayTest, GroupsUnlockInPlayByKills) {
    // The cases lie on both sides of the limits 20, 100, 1000 and 2000, and the limit itself
    // unlocks: type 10 stays locked at 19 kills and spawns at 20.
    const UnlockCase cases[] = {{9, 0, true},     {10, 19, false},   {10, 20, true},
                                {29, 99, false},  {20, 100, true},   {30, 999, false},
                                {39, 1000, true}, {40, 1999, false}, {44, 2000, true}};
    for (const UnlockCase& c : cases) {
        Play();
        for (SceneObject* drone : DroneList) {
            SetBool(drone, "ISV", false);
            SetFloat(drone, "SPN", 100.0f);
        }
        ActiveDrones = 0;
        // No drone is active, five are allowed and no pause runs, so the gate is open and the kill
        // count alone decides.
        MaxDrones = 5;
        BurstDelay = 0;
        SpawnTimer = 2.0f;
        SpawnInterval = 4.0f;
        Kills = c.kills;
        SetFloat(Drone(c.type), "SPN", 0.001f);
        game->UpdateDrones(0.01f);
        EXPECT_EQ(Visible(Drone(c.type)), c.spawns) << c.type << " at " << c.kills;
        // A locked drone leaves the timer as it was, and asks again in 3 seconds.
        EXPECT_NEAR(SpawnTimer, c.spawns ? 4.0f : 1.99f, 1e-5);
        EXPECT_NEAR(GetFloat(Drone(c.type), "SPN"), 2.991f, 1e-5);
    }
}

TEST_F(PlayTest, OnTheAttractScreenOnlyTheChosenTypeSpawnsAndWandersToTheViewCentre) {
    AttractMode = true;
    MaxDrones = 2;
    SpawnTimer = 1.0f;
    SpawnInterval = 5.0f;
    AttractDroneIndex = 7;
    CameraEye = {-40, 500, 30};
    // Parking the rest also matters for the index drawn during this frame: whichever type it names
    // isn't due yet and can't spawn in the same walk.
    for (SceneObject* drone : DroneList) SetFloat(drone, "SPN", 100.0f);
    SetFloat(Drone(3), "SPN", 0.001f);
    SetFloat(Drone(7), "SPN", 0.001f);
    std::srand(11);
    NextSpawnPoint();
    // The third draw after seeding. The chosen drone's spawn uses two, and the next one picks the
    // type to follow from 0 to 44. Drone 3 is due as well but isn't chosen, so it must take no
    // draw, or this prediction would fail.
    const int index = std::rand() % 45;
    std::srand(11);
    game->UpdateDrones(0.01f);
    EXPECT_FALSE(Visible(Drone(3)));
    EXPECT_TRUE(Visible(Drone(7)));
    Vector3 det;
    GetVector3(Drone(7), "DET", det.x, det.y, det.z);
    EXPECT_FLOAT_EQ(det.x, -40.0f);
    EXPECT_FLOAT_EQ(det.z, 30.0f);
    EXPECT_EQ(AttractDroneIndex, index);
    EXPECT_EQ(BurstCount, 0);  // not touched on the attract screen
    EXPECT_FLOAT_EQ(SpawnTimer, 5.0f);
    EXPECT_NEAR(GetFloat(Drone(3), "SPN"), 2.991f, 1e-5);
}

TEST_F(PlayTest, OnTheAttractScreenAGroupIsNeverLocked) {
    AttractMode = true;
    SpawnTimer = 0.0f;
    // Type 44 is in the last group, which in play opens at 2000 kills. The kill count isn't set
    // here because it must not matter.
    AttractDroneIndex = 44;
    SetFloat(Drone(44), "SPN", 0.001f);
    game->UpdateDrones(0.01f);
    EXPECT_TRUE(Visible(Drone(44)));
}

struct CollisionCase {
    int type;
    float distance;
    bool touches;
};

TEST_F(PlayTest, ADroneCloserThanTenUnitsBeforeItMovesDestroysTheShip) {
    // The limit is strict: 9.99 touches and 10.0 doesn't. The distance is taken before the move.
    // The station at 10.01 has speed 40 and slides about 0.4 in this frame, so a check after the
    // move would find it at about 9.61 and destroy the ship.
    const CollisionCase cases[] = {{0, 9.99f, true},   {0, 10.0f, false}, {15, 9.99f, true},
                                   {15, 10.0f, false}, {42, 0.5f, true},  {3, 10.01f, false}};
    for (const CollisionCase& c : cases) {
        Play(50, 20);
        for (SceneObject* drone : DroneList) SetBool(drone, "ISV", false);
        ActiveDrones = 0;
        game->shipsDestroyed = 0;
        Show(c.type, 50 + c.distance, 20, 40);
        // A second drone far from the ship. It can't touch anything, so an active count of 0 shows
        // that it was removed along with the ship.
        Show(30, -200, -200);
        game->UpdateDrones(0.01f);
        EXPECT_EQ(game->shipsDestroyed, c.touches ? 1 : 0) << c.type << " at " << c.distance;
        EXPECT_EQ(Visible(ship), !c.touches);
        // Every drone went with the ship, without score.
        EXPECT_EQ(ActiveDrones, c.touches ? 0 : 2);
        EXPECT_EQ(Score, 0u);
        if (c.touches) {
            EXPECT_FLOAT_EQ(SpawnTimer, 5.0f);
        }
    }
}

TEST_F(PlayTest, ExhaustFollowsEvenTheDroneThatHasJustExploded) {
    Play();
    TickAccumulator = 2.0f;
    // Five units from the ship is inside the touching distance, so the drone explodes in this
    // update. Hiding it must not cut its step short, because its exhaust is still emitted
    // afterwards.
    Show(0, 5, 0);
    game->UpdateDrones(0.01f);
    EXPECT_EQ(game->shipsDestroyed, 1);
    // 128 explosion particles, then the two ticks of exhaust.
    EXPECT_EQ(game->Into(DroneEffectsPool).size(), 130u);
}

TEST_F(PlayTest, OnTheAttractScreenADroneAtItsTargetGetsANewOneAndTheShipIsSafe) {
    AttractMode = true;
    SceneObject* drone = Show(12, 100, 100);
    // The target is 5 units from the drone, near enough to count as reached. The new one is drawn
    // z first from the whole rectangle, not from the rim where spawns lie.
    SetVector3(drone, "DET", 105, 0, 100);
    std::srand(21);
    const int z = std::rand() % 600 - 300;
    const int x = std::rand() % 700 - 350;
    std::srand(21);
    game->UpdateDrones(0.01f);
    EXPECT_EQ(game->shipsDestroyed, 0);
    Vector3 det;
    GetVector3(drone, "DET", det.x, det.y, det.z);
    EXPECT_FLOAT_EQ(det.x, static_cast<float>(x));
    EXPECT_FLOAT_EQ(det.z, static_cast<float>(z));
    EXPECT_TRUE(Visible(drone));
}

TEST_F(PlayTest, OnTheAttractScreenADroneLeavesAfterSixtySecondsWithoutAnExplosion) {
    AttractMode = true;
    TickAccumulator = 3.0f;
    SceneObject* drone = Show(5, 100, 100);
    SetVector3(drone, "DET", -100, 0, 0);
    // The frame brings the age to 60.05, just past the limit. The drone must leave before it moves
    // or emits: x stays at 100 and nothing is emitted, although three ticks are waiting.
    drone->age = 59.95f;
    game->UpdateDrones(0.1f);
    EXPECT_FALSE(Visible(drone));
    EXPECT_EQ(ActiveDrones, 0);
    EXPECT_TRUE(game->emissions.empty());
    EXPECT_FLOAT_EQ(Position(drone).x, 100.0f);
}

TEST_F(PlayTest, AStationSlidesAtTheShipSpinsAndTakesItsKnockBackOnce) {
    Play();
    TickAccumulator = 1.0f;
    SceneObject* station = Show(4, 100, 0, 10);
    SetVector3(station, "REP", 20, 0, 0);
    game->UpdateDrones(0.1f);
    // speed 10 + 0.5 × age; then the push of 20 × 0.2 × speed × dt.
    const float speed = 10.0f + 0.5f * 0.1f;
    // With speed 10.05 the station slides 1.005 towards the ship. The push is subtracted, so a
    // positive "REP" also moves it towards -x, here by 4.02, and it ends at 94.975.
    EXPECT_NEAR(Position(station).x, 100.0f - speed * 0.1f - 20.0f * 0.2f * speed * 0.1f, 1e-4);
    EXPECT_NEAR(Position(station).z, 0.0f, 1e-5);
    // The spin is 250 degrees a second and has nothing to do with where the ship lies.
    EXPECT_NEAR(Rotation(station).y, 25.0f, 1e-4);
    Vector3 rep;
    GetVector3(station, "REP", rep.x, rep.y, rep.z);
    // The push is cleared once applied; otherwise it would move the station again in each later
    // frame.
    EXPECT_EQ(rep.x, 0.0f);
    const std::vector<Emission> exhaust = game->Into(DroneEffectsPool);
    ASSERT_EQ(exhaust.size(), 1u);
    EXPECT_NEAR(exhaust[0].position.x, Position(station).x, 1e-4);
    EXPECT_EQ(exhaust[0].color, 0xFF0080FFu);
    EXPECT_GE(exhaust[0].velocity.x, -16.0f);
    EXPECT_LT(exhaust[0].velocity.x, 16.0f);
}

TEST_F(PlayTest, OtherGroupsFlyForwardAtTheirFactorWithExhaustBehind) {
    const float factors[] = {2, 3, 4};
    for (int group = 1; group <= 3; ++group) {
        Play();
        game->emissions.clear();
        TickAccumulator = 1.0f;
        SceneObject* drone = Show(group * 10, 0, 100, 10);
        drone->SetRotation(0, 180, 0);  // facing the ship below it
        std::srand(4);
        game->UpdateDrones(0.1f);
        // The frame's time is added to the age before the speed is worked out, hence the 0.05.
        // Group 1 flies at 10.05 × 2 = 20.1 and covers 2.01 units, so it ends at z 97.99.
        const float speed = (10.0f + 0.05f) * factors[group - 1];
        EXPECT_NEAR(Position(drone).z, 100.0f - speed * 0.1f, 1e-3) << group;
        EXPECT_NEAR(Position(drone).x, 0.0f, 1e-3);
        const std::vector<Emission> exhaust = game->Into(DroneEffectsPool);
        ASSERT_EQ(exhaust.size(), 1u);
        EXPECT_NEAR(exhaust[0].position.z, Position(drone).z + 8.0f, 1e-3);
        // Seeding again replays the jitter, which is drawn x first and then z, each from -16 to
        // 15. This only matches if the frame takes no draw before its exhaust.
        std::srand(4);
        const int jx = std::rand() % 32;
        const int jz = std::rand() % 32;
        EXPECT_NEAR(exhaust[0].velocity.x, static_cast<float>(jx) - 16.0f, 1e-2);
        // The drone faces -z, so backwards is +z: the exhaust starts 8 units behind it and leaves
        // at three quarters of its speed, plus the jitter.
        EXPECT_NEAR(exhaust[0].velocity.z, 0.75f * speed + static_cast<float>(jz) - 16.0f, 1e-2);
        EXPECT_EQ(exhaust[0].color, DroneTypeTable[group].exhaustColor);
        SetBool(drone, "ISV", false);
        ActiveDrones = 0;
    }
}

// The fastest group at top speed turns at 0.1 × 240 a second: at ten frames a second an
// uncapped turn would pass its heading by more than it corrects.
TEST_F(PlayTest, AFastDroneAtTenFramesASecondSettlesOnItsHeading) {
    // The share of the remaining angle turned in a frame is 0.1 × speed × dt, at most 1. With dt
    // 0.1 that would be about 2.4, so it is capped and the drone lands on 270 at once. With dt
    // 1/60 it is about 0.4, so 36 of the 90 degrees are turned and the yaw is near 324.
    const struct {
        float dt;
        float afterOne;  // from 0 towards -90 (stored as 270)
    } cases[] = {{0.1f, 270}, {1.0f / 60, 360 - 90 * 0.1f * 4 * (60 + 0.5f / 60) / 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dt);
        Play();
        SceneObject* drone = Show(30, 300, 0, 60);  // the ship lies due -x
        game->UpdateDrones(c.dt);
        EXPECT_NEAR(Rotation(drone).y, c.afterOne, 1e-2);
        // Only the coarse step is run on. At about 24 units a frame the drone is still over 150
        // units from the ship after the last one, so no touch disturbs the heading.
        for (int frame = 0; frame < 5 && c.dt > 0.05f; ++frame) {
            game->UpdateDrones(c.dt);
            EXPECT_NEAR(Rotation(drone).y, 270.0f, 1e-2) << frame;
        }
        SetBool(drone, "ISV", false);
        ActiveDrones = 0;
    }
}

// Each group turns towards the ship at 0.1 times its speed, its group's factor included.
TEST_F(PlayTest, DronesTurnAtATenthOfTheirSpeed) {
    const float factors[] = {2, 3, 4};
    for (int group = 1; group <= 3; ++group) {
        SCOPED_TRACE(group);
        Play();
        SceneObject* drone = Show(group * 10, 300, 0);  // facing +z; the ship lies due -x
        game->UpdateDrones(0.01f);
        const float speed = (10.0f + 0.5f * 0.01f) * factors[group - 1];
        // The turn is a share of the angle left and not a fixed rate: for group 1, 90 × 0.1 ×
        // 20.01 × 0.01 is about 1.8 degrees, and the yaw becomes about 358.2.
        EXPECT_NEAR(Rotation(drone).y, 360.0f - 90.0f * 0.1f * speed * 0.01f, 1e-3);
        SetBool(drone, "ISV", false);
        ActiveDrones = 0;
    }
}

// On the attract screen the point a spawn keeps away from is the one that the last wandering
// drone before it in the walk put in place: its own target.
TEST_F(PlayTest, OnTheAttractScreenASpawnKeepsAwayFromTheTargetOfTheDroneBeforeIt) {
    AttractMode = true;
    SpawnTimer = 0.0f;
    AttractDroneIndex = 7;
    for (SceneObject* drone : DroneList) SetFloat(drone, "SPN", 100.0f);
    SetFloat(Drone(7), "SPN", 0.001f);
    const Vector3 away{250, 0, -200};
    // Type 2 comes before type 7 in the walk, so its target is in place when drone 7 asks to
    // spawn.
    SceneObject* wanderer = Show(2, -300, 250);
    SetVector3(wanderer, "DET", away.x, away.y, away.z);
    std::srand(5);
    const Vector3 p = NextSpawnPoint();
    const float fromTarget = YawTowards(away.x - p.x, away.z - p.z).y;
    const float fromOrigin = YawTowards(-p.x, -p.z).y;
    // Checks the test itself: if the target and the origin lay in nearly the same direction from
    // the spawn point, the yaw couldn't tell which of them was used.
    ASSERT_GT(std::fabs(std::remainder(fromTarget - fromOrigin, 360.0f)), 5.0f);
    std::srand(5);
    game->UpdateDrones(0.01f);
    ASSERT_TRUE(Visible(Drone(7)));
    EXPECT_NEAR(Position(Drone(7)).x, p.x, 1e-3);
    EXPECT_NEAR(Position(Drone(7)).z, p.z, 1e-3);
    // remainder() brings the difference into -180 to 180, so yaws such as 359.9 and 0.1 compare as
    // close.
    EXPECT_NEAR(std::remainder(Rotation(Drone(7)).y - fromTarget, 360.0f), 0.0f, 1e-3);
}

TEST_F(PlayTest, TheLastGroupPulsesWithAbsSinOfItsAge) {
    struct Pulse {
        float age;
        std::uint32_t color;
    };
    const float pi = 3.14159265f;
    // With s = |sin(age)|, red grows with s and blue with 1 - s. Age π/2 gives full red, π gives
    // full blue, and π/6 gives s = 0.5 and about half of each. A difference of one step is allowed
    // for rounding.
    const Pulse pulses[] = {{pi / 2, 0xFFFF0000u}, {pi, 0xFF0000FEu}, {pi / 6, 0xFF7F007Fu}};
    for (const Pulse& pulse : pulses) {
        AttractMode = true;
        game->emissions.clear();
        TickAccumulator = 1.0f;
        SceneObject* drone = Show(41, 0, 100, 10);
        SetVector3(drone, "DET", 0, 0, -200);
        drone->SetRotation(0, 180, 0);
        // The update adds the frame's 0.01 first, so the pulse is worked out at exactly the age in
        // the table.
        drone->age = pulse.age - 0.01f;
        game->UpdateDrones(0.01f);
        const float s = std::fabs(std::sin(pulse.age));
        // The factor is 5 × s, so the drone covers 0.5 units at π/2 and practically none at π.
        // Here the age adds nothing to the base speed of 10, unlike in the tests of the groups in
        // play.
        EXPECT_NEAR(Position(drone).z, 100.0f - 10.0f * 5.0f * s * 0.01f, 1e-3) << pulse.age;
        const std::vector<Emission> exhaust = game->Into(DroneEffectsPool);
        ASSERT_EQ(exhaust.size(), 1u);
        EXPECT_NEAR(static_cast<int>((exhaust[0].color >> 16) & 0xFF),
                    static_cast<int>((pulse.color >> 16) & 0xFF), 1);
        EXPECT_EQ((exhaust[0].color >> 8) & 0xFF, 0u);
        EXPECT_NEAR(static_cast<int>(exhaust[0].color & 0xFF), static_cast<int>(pulse.color & 0xFF),
                    1);
        EXPECT_EQ(exhaust[0].color >> 24, 0xFFu);
        SetBool(drone, "ISV", false);
        ActiveDrones = 0;
    }
}

TEST_F(PlayTest, ADroneExactlyOnItsTargetStaysFinite) {
    AttractMode = true;
    TickAccumulator = 1.0f;
    for (int type : {2, 25, 43}) {
        SceneObject* drone = Show(type, 40, -30);
        // Drone and target coincide, so the direction between them has length zero, and dividing
        // by that length would give NaN. One station, one turning drone and one of the pulsing
        // group go through their own steering, and the stored position text is checked as well.
        SetVector3(drone, "DET", 40, 0, -30);
        game->UpdateDrones(0.02f);
        EXPECT_TRUE(Finite(Position(drone))) << type;
        EXPECT_TRUE(Finite(Rotation(drone))) << type;
        for (const Emission& e : game->emissions) {
            EXPECT_TRUE(Finite(e.position));
            EXPECT_TRUE(Finite(e.velocity));
        }
        EXPECT_EQ(std::strstr(GetString(drone, "POS"), "nan"), nullptr);
    }
}

TEST_F(PlayTest, ExplodeDroneHidesItWithItsGroupsColourAndReturnsTheTier) {
    for (int type : {0, 9, 10, 25, 33, 44}) {
        game->emissions.clear();
        SceneObject* drone = Show(type, 10, 20);
        std::srand(8);
        EXPECT_EQ(game->ExplodeDrone(drone), DroneGroupOf(type) + 1);
        EXPECT_FALSE(Visible(drone));
        EXPECT_EQ(ActiveDrones, 0);
        ASSERT_EQ(game->emissions.size(), 128u);
        // Replays the explosion's draws. Each of the 128 particles takes two, the first for its z
        // velocity and the second for x, both from -256 to 255.
        std::srand(8);
        for (const Emission& e : game->emissions) {
            const int a = std::rand() % 512 - 256;
            const int b = std::rand() % 512 - 256;
            EXPECT_EQ(e.pool, DroneEffectsPool);
            EXPECT_EQ(e.velocity.x, static_cast<float>(b));
            EXPECT_EQ(e.velocity.z, static_cast<float>(a));
            EXPECT_NEAR(e.position.x, 10.0f, 1e-4);
            EXPECT_EQ(e.life, 1.0f);
            EXPECT_EQ(e.color, DroneTypeTable[DroneGroupOf(type)].explosionColor);
        }
    }
}

TEST_F(PlayTest, TheKillSoundTakesOneDraw) {
    // The sound shares rand() with the spawns, so a second draw in it would shift each spawn that
    // follows from the same seed.
    std::srand(13);
    std::rand();
    const int next = std::rand();
    std::srand(13);
    game->PlayKillSound();
    EXPECT_EQ(std::rand(), next);
}

}  // namespace
