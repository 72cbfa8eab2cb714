// Bullets: the walls in their order, sparks, trails, hits, the knock-back of stations, and
// what kills give: points, difficulty, bonuses and the level cleared every 1,000 kills.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/bullets.h"
#include "game/hiscore.h"
#include "game/screens.h"
#include "online_scores/online_scores.h"
#include "tests/game/play_fixture.h"

namespace {

// Calls the update of one bullet, the walk over the bullet pool and the scoring of a kill
// directly, without running whole frames. Results are read from the life argument, which is set to
// 0 when a bullet ends, from the game's globals, and from the noted emissions, sorted by pool.
// TickAccumulator has to be set before an update, as it decides how many trail particles follow.
// Where velocities are random, the same seed is set again to replay the draws. Tests that loop
// over cases put back the globals they depend on.
enum class Side { Inside, Left, Right, Bottom, Top };

// burstX and burstZ say where the sparks must start: the crossed coordinate is moved back onto the
// wall and the other is kept, so (-351, -301) bursts at (-350, -301). They are not used for
// Side::Inside.
struct WallCase {
    const char* name;
    float x, z;
    Side side;
    float burstX, burstZ;
};

// The fixture is built anew for every parameter, so each case has a fresh game and start values.
class BulletWallTest : public PlayTest, public ::testing::WithParamInterface<WallCase> {};

TEST_P(BulletWallTest, TheFirstWallCrossedStrictlyEndsTheBulletWithSparks) {
    const WallCase& c = GetParam();
    AttractMode = false;
    TickAccumulator = 1.0f;
    float life = 1.5f;
    std::srand(31);
    UpdateBullet(*game, {c.x, 0, c.z}, {500, 0, 0}, life);
    const std::vector<Emission> sparks = game->Into(ShipEffectsPool);
    if (c.side == Side::Inside) {
        EXPECT_EQ(life, 1.5f);
        EXPECT_TRUE(sparks.empty());
        EXPECT_EQ(game->Into(TrailPool).size(), 1u);
        return;
    }
    EXPECT_EQ(life, 0.0f);
    EXPECT_TRUE(game->Into(TrailPool).empty());  // no trail, and no hits, in that frame
    ASSERT_EQ(sparks.size(), 64u);
    // The same seed gives this loop the numbers the bullet drew, two for each spark in the order
    // of emission. An extra draw before or between the sparks would shift the rest of the sequence
    // and fail the test.
    std::srand(31);
    for (const Emission& e : sparks) {
        EXPECT_FLOAT_EQ(e.position.x, c.burstX);
        EXPECT_FLOAT_EQ(e.position.z, c.burstZ);
        EXPECT_EQ(e.life, 0.5f);
        EXPECT_EQ(e.color, 0xFFFF8020u);
        EXPECT_EQ(e.velocity.y, 0.0f);
        // Away from the wall, into the arena; the z number drawn before the x one.
        const int first = std::rand();
        const int second = std::rand();
        switch (c.side) {
            case Side::Left:
                // Along the wall the speed runs from -256 to 255; across it, from 0 to 255, so no
                // spark heads back out.
                EXPECT_EQ(e.velocity.z, static_cast<float>(first % 512 - 256));
                EXPECT_EQ(e.velocity.x, static_cast<float>(second % 256));
                break;
            case Side::Right:
                EXPECT_EQ(e.velocity.z, static_cast<float>(first % 512 - 256));
                EXPECT_EQ(e.velocity.x, -static_cast<float>(second % 256));
                break;
            case Side::Bottom:
                EXPECT_EQ(e.velocity.z, static_cast<float>(first % 256));
                EXPECT_EQ(e.velocity.x, static_cast<float>(second % 512 - 256));
                break;
            case Side::Top:
                EXPECT_EQ(e.velocity.z, -static_cast<float>(first % 256));
                EXPECT_EQ(e.velocity.x, static_cast<float>(second % 512 - 256));
                break;
            case Side::Inside:
                break;
        }
    }
}

// A point exactly on a wall is still inside. The side walls are tried before the bottom and top
// ones: both corner cases lie beyond two walls and must end at the left or right one.
INSTANTIATE_TEST_SUITE_P(
    Walls, BulletWallTest,
    ::testing::Values(WallCase{"OnTheRightWall", 350, 0, Side::Inside, 0, 0},
                      WallCase{"OnTheTopWall", 0, 300, Side::Inside, 0, 0},
                      WallCase{"OnACorner", -350, -300, Side::Inside, 0, 0},
                      WallCase{"PastTheRight", 350.01f, 20, Side::Right, 350, 20},
                      WallCase{"PastTheLeft", -350.01f, -20, Side::Left, -350, -20},
                      WallCase{"PastTheBottom", 40, -300.01f, Side::Bottom, 40, -300},
                      WallCase{"PastTheTop", -40, 300.01f, Side::Top, -40, 300},
                      WallCase{"PastTheLowerLeftCorner", -351, -301, Side::Left, -350, -301},
                      WallCase{"PastTheUpperRightCorner", 352, 305, Side::Right, 350, 305}),
    [](const auto& info) { return std::string(info.param.name); });

// The count is the whole part of TickAccumulator: 0.5 leaves no particle and 2.7 leaves two, all
// at the bullet's own position.
TEST_F(PlayTest, ALiveBulletLeavesOneTrailParticlePerTick) {
    const std::pair<float, std::size_t> ticks[] = {{0.5f, 0}, {1.0f, 1}, {2.7f, 2}};
    for (const auto& [accumulator, count] : ticks) {
        game->emissions.clear();
        TickAccumulator = accumulator;
        float life = 1.0f;
        std::srand(6);
        UpdateBullet(*game, {10, 0, 20}, {300, 0, -400}, life);
        const std::vector<Emission> trail = game->Into(TrailPool);
        ASSERT_EQ(trail.size(), count);
        std::srand(6);
        for (const Emission& e : trail) {
            const int z = std::rand() % 128;
            const int x = std::rand() % 128;
            EXPECT_FLOAT_EQ(e.position.x, 10.0f);
            EXPECT_FLOAT_EQ(e.position.z, 20.0f);
            // About a third of the bullet's velocity plus a scatter of -64 to 63: with 300 and a
            // draw of 100 that is 99 + 36 = 135.
            EXPECT_NEAR(e.velocity.x, 0.33f * 300 + x - 64, 1e-3);
            EXPECT_NEAR(e.velocity.z, 0.33f * -400 + z - 64, 1e-3);
            EXPECT_EQ(e.life, 0.25f);
            EXPECT_EQ(e.color, 0xFFFF8080u);
        }
    }
}

TEST_F(PlayTest, ABulletThatHasEndedLeavesNoTrailAndHitsNothing) {
    TickAccumulator = 1.0f;
    // The drone sits right on the bullet, so a hit test that ran at all would score. A life of 0
    // has to stop the update before that.
    Show(12, 0, 0);
    float life = 0.0f;
    UpdateBullet(*game, {0, 0, 0}, {500, 0, 0}, life);
    EXPECT_TRUE(game->emissions.empty());
    EXPECT_EQ(Kills, 0u);
}

TEST_F(PlayTest, FireBulletStartsAWhiteBulletOfTwoSeconds) {
    // FireBullet is the real method, but its call to Emit lands in the override, so the shot is
    // found among the emissions and no particle is in flight.
    game->FireBullet({1, 0, 2}, {0, 0, 500});
    const std::vector<Emission> shots = game->Into(BulletPool);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].position.z, 2.0f);
    EXPECT_EQ(shots[0].velocity.z, 500.0f);
    EXPECT_EQ(shots[0].acceleration.x, 0.0f);
    EXPECT_EQ(shots[0].life, 2.0f);
    EXPECT_EQ(shots[0].color, 0xFFFFFFFFu);
}

struct HitCase {
    int type;
    float distance;
    bool hit;
};

// The limit is strict: 9.99 hits and 10.0 misses. A miss leaves life exactly as it was, since
// UpdateBullet itself takes no time off it.
TEST_F(PlayTest, ABulletHitsADroneCloserThanTenUnits) {
    const HitCase cases[] = {
        {15, 9.99f, true}, {15, 10.0f, false}, {33, 0, true}, {44, 9.9f, true}, {22, 10.5f, false}};
    for (const HitCase& c : cases) {
        AttractMode = false;
        Kills = 0;
        Score = 0;
        BasePoints = 50;
        game->killSounds = 0;
        SceneObject* drone = Show(c.type, -30, 40);
        float life = 1.0f;
        // Along z the bullet flies past the drone: no knock-back comes into it.
        UpdateBullet(*game, {-30, 0, 40 + c.distance}, {0, 0, 500}, life);
        EXPECT_EQ(GetBool(drone, "ISV"), !c.hit) << c.type << " at " << c.distance;
        EXPECT_EQ(Kills, c.hit ? 1u : 0u);
        EXPECT_EQ(life, c.hit ? 0.0f : 1.0f);
        // A kill pays the base as it stood before the kill, plus 50 times the group counted from
        // 1: group 2 on a base of 50 gives 50 + 150 = 200.
        EXPECT_EQ(Score, c.hit ? 50u + 50u * static_cast<unsigned>(DroneGroupOf(c.type) + 1) : 0u);
        EXPECT_EQ(game->killSounds, c.hit ? 1 : 0);
        SetBool(drone, "ISV", false);
        // Show adds one on each call and a missed drone is still shown, so both are put back
        // before the next case.
        ActiveDrones = 0;
    }
}

TEST_F(PlayTest, OneBulletTakesEveryDroneNearItEachScoredInListOrder) {
    AttractMode = false;
    Show(1, 3, 0);
    Show(12, -3, 0);
    Show(13, 0, 30);  // out of reach
    float life = 1.0f;
    // The first hit sets life to 0 but does not stop the pass over the list: the second drone,
    // also 3 units away, is still taken.
    UpdateBullet(*game, {0, 0, 0}, {0, 0, 500}, life);
    EXPECT_EQ(Kills, 2u);
    // 50 + 50 × 1, then 60 + 50 × 2 with the base raised by the first kill.
    EXPECT_EQ(Score, 100u + 160u);
    EXPECT_EQ(BasePoints, 70);
    EXPECT_TRUE(GetBool(Drone(13), "ISV"));
}

// bullet is an offset from the drone. rep is the expected REP vector, which points from the
// station towards the bullet and is 50 minus the distance long: 30 units away gives 20, and 5
// units away gives 45.
struct KnockCase {
    const char* name;
    int type;
    Vector3 bullet, velocity;
    bool knocked;
    Vector3 rep;
};

class KnockBackTest : public PlayTest, public ::testing::WithParamInterface<KnockCase> {};

TEST_P(KnockBackTest, ABulletClosingFastWithinFiftyUnitsPushesAStation) {
    const KnockCase& c = GetParam();
    AttractMode = false;
    SceneObject* drone = Show(c.type, 100, 100);
    // Zeroed first, because the cases without a push expect to find it unchanged.
    SetVector3(drone, "REP", 0, 0, 0);
    float life = 1.0f;
    UpdateBullet(*game, {100 + c.bullet.x, 0, 100 + c.bullet.z}, c.velocity, life);
    Vector3 rep;
    GetVector3(drone, "REP", rep.x, rep.y, rep.z);
    // This check also fails on a NaN, which is what dividing by a zero distance would leave in the
    // case on the centre.
    EXPECT_NEAR(rep.x, c.knocked ? c.rep.x : 0.0f, 1e-3);
    EXPECT_EQ(rep.y, 0.0f);
    EXPECT_NEAR(rep.z, c.knocked ? c.rep.z : 0.0f, 1e-3);
}

// Only the part of the velocity along the line to the station counts, and it must be below -400.
// Both slanting bullets fly at about 500, yet the first closes at exactly 400 and does not push,
// while 400.1 does.
INSTANTIATE_TEST_SUITE_P(
    Stations, KnockBackTest,
    ::testing::Values(KnockCase{"StraightAt", 2, {30, 0, 0}, {-500, 0, 0}, true, {20, 0, 0}},
                      KnockCase{"StraightAtAlongZ", 9, {0, 0, -30}, {0, 0, 500}, true, {0, 0, -20}},
                      KnockCase{"Away", 2, {30, 0, 0}, {500, 0, 0}, false, {}},
                      KnockCase{"SlantAtMinus400", 2, {30, 0, 0}, {-400, 0, 300}, false, {}},
                      KnockCase{
                          "SlantJustBelow", 2, {30, 0, 0}, {-400.1f, 0, 300}, true, {20, 0, 0}},
                      KnockCase{"FiftyUnitsAway", 2, {50, 0, 0}, {-500, 0, 0}, false, {}},
                      KnockCase{"TheHitStationToo", 5, {5, 0, 0}, {-500, 0, 0}, true, {45, 0, 0}},
                      KnockCase{"NeverAShip", 10, {30, 0, 0}, {-500, 0, 0}, false, {}},
                      // No direction at all: no push, and nothing but numbers in the store.
                      KnockCase{"OnTheCentre", 2, {0, 0, 0}, {-500, 0, 0}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct KillRow {
    std::uint32_t kills;
    float droneSpeed;
    int maxDrones;
    float spawnInterval;
    int basePoints, level;
};

TEST_F(PlayTest, KillsRaiseTheDifficultyAndTheBaseByTheTable) {
    // Speed is Level, as it was before the kill, × (10 + 0.02 × the kills past the last thousand):
    // 2 × (10 + 10) = 40 at 1,500. The drone limit is 5 + kills / 10, at most 45, and the interval
    // 5 - 0.02 × kills, at least 0.25. The base grows by 10 a kill on level 1, by 5 on level 2 and
    // not at all on level 3.
    const KillRow rows[] = {
        {1, 10.02f, 5, 4.98f, 60, 1},       {100, 12, 15, 3, 1050, 1},
        {238, 14.76f, 28, 0.25f, 2430, 1},  {400, 18, 45, 0.25f, 4050, 1},
        {999, 29.98f, 45, 0.25f, 10040, 1}, {1000, 10, 45, 0.25f, 10045, 2},
        {1500, 40, 45, 0.25f, 12545, 2},    {2000, 20, 45, 0.25f, 15040, 3},
        {2500, 60, 45, 0.25f, 15040, 3},
    };
    AttractMode = false;
    SetBool(ship, "ISV", true);
    std::size_t row = 0;
    std::uint32_t score = 0;
    for (std::uint32_t kill = 1; kill <= 2500; ++kill) {
        // Read before the kill, because ScoreKill pays the old base and then raises it.
        const int base = BasePoints;
        SceneObject* drone = Show(0, 0, 0);
        float life = 1.0f;
        ScoreKill(*game, drone, life);
        score += static_cast<std::uint32_t>(base + 50);
        ASSERT_EQ(Kills, kill);
        if (kill != rows[row].kills) continue;
        const KillRow& r = rows[row++];
        EXPECT_NEAR(DroneSpeed, r.droneSpeed, 1e-3) << kill;
        EXPECT_EQ(MaxDrones, r.maxDrones) << kill;
        EXPECT_NEAR(SpawnInterval, r.spawnInterval, 1e-4) << kill;
        EXPECT_EQ(BasePoints, r.basePoints) << kill;
        EXPECT_EQ(Level, r.level) << kill;
        EXPECT_EQ(Score, score) << kill;
        // Keeps the loop from reading past the last row; the check after it proves that every row
        // was reached.
        if (row == std::size(rows)) break;
    }
    EXPECT_EQ(row, std::size(rows));
    // Just either side of the points where the clamps take over.
    float life = 1.0f;
    // The next kill is the 237th: 5 - 0.02 × 237 = 0.26, the last value above the floor, as 238
    // would give 0.24.
    Kills = 236;
    Level = 1;
    ScoreKill(*game, Show(0, 0, 0), life);
    EXPECT_NEAR(SpawnInterval, 0.26f, 1e-4);
    // The 399th kill gives 5 + 399 / 10 = 44 in whole numbers, one short of the limit.
    Kills = 398;
    ScoreKill(*game, Show(0, 0, 0), life);
    EXPECT_EQ(MaxDrones, 44);
}

TEST_F(PlayTest, TheThousandthKillClearsTheArenaAndRaisesLevelShipsAndBombs) {
    AttractMode = false;
    SetBool(ship, "ISV", true);
    Kills = 999;
    Level = 1;
    BasePoints = 10040;
    Lives = 2;
    Bombs = 0;
    Score = 5000;
    SceneObject* hit = Show(20, 0, 0);
    Show(0, 200, 200);
    Show(31, -200, 100);
    float life = 1.0f;
    UpdateBullet(*game, {0, 0, 0}, {0, 0, 500}, life);
    EXPECT_EQ(Kills, 1000u);
    EXPECT_EQ(game->smartBombs, 1);
    EXPECT_EQ(ActiveDrones, 0);
    for (SceneObject* drone : DroneList) EXPECT_FALSE(GetBool(drone, "ISV"));
    EXPECT_FALSE(GetBool(hit, "ISV"));
    // Only the drone that was shot scores.
    EXPECT_EQ(Score, 5000u + 10040u + 150u);
    EXPECT_EQ(Level, 2);
    EXPECT_EQ(Lives, 3);
    // The clearing goes through SmartBomb but uses up no bomb: it works with none in stock, and
    // the new level then adds one.
    EXPECT_EQ(Bombs, 1);
    EXPECT_TRUE(LevelBanner);
    // The speed is worked out before the level goes up, 1 × (10 + 0.02 × 0); with level 2 it would
    // be 20.
    EXPECT_FLOAT_EQ(DroneSpeed, 10.0f);
    EXPECT_EQ(MaxDrones, 45);
    EXPECT_FLOAT_EQ(SpawnInterval, 0.25f);
    EXPECT_EQ(BasePoints, 10045);  // +5 now, on level 2
    // One sound for the drone that was shot, none for the two that the clearing removed.
    EXPECT_EQ(game->killSounds, 1);
}

TEST_F(PlayTest, TheBonusCounterWrapsAtAMillion) {
    // Each kill adds its own score, here 50 + 50 = 100, and a full million is taken off: 999,950
    // becomes 50, and exactly 1,000,000 becomes 0.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {999950, 50}, {999899, 999999}, {999900, 0}, {0, 100}};
    for (const auto& [before, after] : cases) {
        BonusCounter = before;
        // The kill before has raised the base to 60; left alone, the next one would add 110.
        BasePoints = 50;
        Level = 1;
        float life = 1.0f;
        ScoreKill(*game, Show(3, 0, 0), life);
        EXPECT_EQ(BonusCounter, after) << before;
    }
}

TEST_F(PlayTest, UpdateBulletsWalksEveryBulletInFlightAndEndsItInPlace) {
    AttractMode = false;
    TickAccumulator = 1.0f;
    ParticlePool pool;
    ASSERT_TRUE(pool.MakeStorage(3));
    Particle* bullets[3];
    const Vector3 at[] = {{400, 0, 0}, {50, 0, 50}, {-100, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        // Taken from the pool by hand, because this game's Emit only notes and would put no bullet
        // in flight.
        bullets[i] = pool.Take();
        bullets[i]->position = at[i];
        bullets[i]->velocity = {0, 0, 500};
        bullets[i]->life = bullets[i]->initialLife = 1.5f;
    }
    BulletPool = &pool;
    Show(12, 52, 48);
    game->UpdateBullets(0.016f);
    EXPECT_EQ(bullets[0]->life, 0.0f);  // past the right wall
    EXPECT_EQ(bullets[1]->life, 0.0f);  // the kill
    // The walk does not age bullets: in spite of the 0.016 passed in, the survivor keeps its full
    // life.
    EXPECT_EQ(bullets[2]->life, 1.5f);
    // Ended bullets stay in the active list with a life of 0, so nothing is removed while the walk
    // is going on.
    EXPECT_EQ(pool.active.size(), 3u);
    // The global has to let go of this local pool before its storage is freed.
    BulletPool = nullptr;
    pool.FreeStorage();
    EXPECT_EQ(Kills, 1u);
    EXPECT_EQ(game->Into(ShipEffectsPool).size(), 64u);
    // One each from the survivor and the bullet that made the kill; the one past the wall leaves
    // none.
    EXPECT_EQ(game->Into(TrailPool).size(), 2u);
}

TEST_F(PlayTest, ADroneShotDownIsOutOfPlayForTheLaterBulletsOfTheSameFrame) {
    // Two bullets in one frame: the second is beside the first one's drone, or, after the
    // 1,000th kill has cleared the arena, beside another drone.
    struct Case {
        std::uint32_t kills;
        Vector3 second;
        std::uint32_t killsAfter;
    };
    // The second bullet is 3 units from the drone just shot, or right on one that the clearing
    // removed. Neither may score, so the count rises by one only.
    const Case cases[] = {{0, {3, 0, 0}, 1}, {999, {-200, 0, 100}, 1000}};
    for (const Case& c : cases) {
        // The first case leaves drone 31 shown, so each case starts from an empty arena.
        for (SceneObject* drone : DroneList) SetBool(drone, "ISV", false);
        Play();
        Kills = c.kills;
        Show(20, 0, 0);
        Show(31, -200, 100);
        ParticlePool pool;
        ASSERT_TRUE(pool.MakeStorage(2));
        Particle* bullets[2];
        const Vector3 at[] = {{0, 0, 0}, c.second};
        for (int i = 0; i < 2; ++i) {
            bullets[i] = pool.Take();
            bullets[i]->position = at[i];
            bullets[i]->velocity = {0, 0, 500};
            bullets[i]->life = bullets[i]->initialLife = 1.5f;
        }
        BulletPool = &pool;
        game->UpdateBullets(0.016f);
        BulletPool = nullptr;
        EXPECT_EQ(Kills, c.killsAfter) << c.kills;
        EXPECT_EQ(bullets[0]->life, 0.0f) << c.kills;
        EXPECT_EQ(bullets[1]->life, 1.5f) << c.kills << ": the second bullet flies on";
        pool.FreeStorage();
    }
}

TEST_F(PlayTest, AKillAsksForTheNextRankAgain) {
    // A stale value that the kill has to replace.
    NextRank = 17;
    float life = 1.0f;
    ScoreKill(*game, Show(3, 0, 0), life);
    EXPECT_EQ(NextRank, NextRankIndex());
}

// The score after the kill (100: 50 + 50 for a station) against a filled table: the online one
// when its first row holds a score, else the local one.
TEST_F(PlayTest, AKillPlacesTheNextRankInTheFilledTable) {
    // rank is the index, from 0, of the first row whose score is not above 100. A tie therefore
    // takes the place of the equal score, and an unfilled row counts as 0.
    const struct {
        const char* what;
        std::vector<std::uint32_t> local, online;
        std::int32_t rank;
    } cases[] = {
        {"local", {900, 400, 150, 100, 20}, {}, 3},
        {"local, below every score", {900, 400, 150}, {}, 3},
        {"online over local", {900, 400, 150, 100}, {1000, 99, 50}, 1},
        {"online, above every score", {}, {80, 70}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(LocalScoreTable, 0, sizeof LocalScoreTable);
        // Online rows left by an earlier case would be used in place of the local table.
        std::memset(OnlineScoreTable, 0, sizeof OnlineScoreTable);
        for (std::size_t i = 0; i < c.local.size(); ++i) LocalScoreTable[i].score = c.local[i];
        for (std::size_t i = 0; i < c.online.size(); ++i)
            OnlineScoreTable[i].entry.score = c.online[i];
        Score = 0, BasePoints = 50, NextRank = 17;
        float life = 1.0f;
        ScoreKill(*game, Show(3, 0, 0), life);
        ASSERT_EQ(Score, 100u);
        EXPECT_EQ(NextRank, c.rank);
    }
    std::memset(LocalScoreTable, 0, sizeof LocalScoreTable);
    // ResetToStartValues does not clear the online table, so rows left here would decide the rank
    // in later tests of the same process.
    std::memset(OnlineScoreTable, 0, sizeof OnlineScoreTable);
}

}  // namespace
