// A whole game played through the keyboard on a fixed clock: start, fly, shoot a drone down
// for points, fly into the drones until the last ship is lost, and the game is over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "game/callbacks.h"
#include "game/dialogs.h"
#include "game/drones.h"
#include "game/game.h"
#include "game/state.h"
#include "object_model/scene_object.h"
#include "platform/framework/framework.h"
#include "platform/framework/testing.h"
#include "tests/end_to_end/program_fixture.h"

namespace {

// Keys held by the test; each frame it says which it wants, and only changes are injected.
class Keys {
  public:
    void Want(const std::set<UINT>& wanted) {
        for (UINT key : held_)
            if (!wanted.count(key)) FrameworkTestInjectKey(key, false);
        for (UINT key : wanted)
            if (!held_.count(key)) FrameworkTestInjectKey(key, true);
        held_ = wanted;
    }

  private:
    std::set<UINT> held_;
};

Vector3 PositionOf(const SceneObject* object) {
    Vector3 p;
    object->GetPosition(p.x, p.y, p.z);
    return p;
}

// The visible drone nearest to p, or nullptr.
SceneObject* NearestDrone(const Vector3& p) {
    SceneObject* best = nullptr;
    float bestD2 = 0;
    for (SceneObject* drone : DroneList) {
        if (!GetBool(drone, "ISV")) continue;
        const Vector3 q = PositionOf(drone);
        const float d2 = (q.x - p.x) * (q.x - p.x) + (q.z - p.z) * (q.z - p.z);
        if (!best || d2 < bestD2) best = drone, bestD2 = d2;
    }
    return best;
}

using PlayThroughTest = ProgramWithMediaTest;

enum class Phase { Attract, Entering, Flying, Hunting, Crashing, Over };

TEST_F(PlayThroughTest, StartFlyShootADroneLoseEveryShipAndTheGameIsOver) {
    Keys keys;
    Phase phase = Phase::Attract;
    int phaseStart = 0;
    bool startedGame = false;
    std::int32_t livesOnEntry = -1;
    Vector3 beforeFlight, afterFlight;
    std::uint32_t scoreAtFirstKill = 0, killsAtFirstKill = 0;
    bool sawHiddenShip = false;
    bool wasAlive = true;
    int comebacks = 0;
    int lastFrame = 0;

    // Safety net: the program ends by itself even when the game never gets that far.
    const int code = Run(20000, [&](int frame) {
        lastFrame = frame;
        // The game goes full screen as it starts; back in its small window the software
        // renderer draws the long game in a fraction of the time.
        if (frame == 1 && !FrameworkIsWindowed()) FrameworkToggleFullScreen();
        Game* game = Game::Instance;
        if (!game || !game->ship) return;
        SceneObject* ship = game->ship;
        const bool alive = GetBool(ship, "ISV");
        const Vector3 p = PositionOf(ship);
        const auto next = [&](Phase to) {
            phase = to;
            phaseStart = frame;
        };
        switch (phase) {
            case Phase::Attract:
                // Enter held on the attract screen starts a game.
                if (frame == 3) keys.Want({VK_RETURN});
                if (frame == 4) keys.Want({});
                if (!AttractMode) {
                    startedGame = true;
                    next(Phase::Entering);
                }
                break;
            case Phase::Entering:
                if (alive) {
                    livesOnEntry = Lives;
                    beforeFlight = p;
                    keys.Want({'W'});
                    next(Phase::Flying);
                }
                break;
            case Phase::Flying:
                if (frame - phaseStart == 20) {
                    afterFlight = p;
                    keys.Want({});
                    next(Phase::Hunting);
                }
                break;
            case Phase::Hunting: {
                if (Kills > 0) {
                    // For a look at play: the ship, the drones, the sparks and the head-up lines.
                    Image image;
                    if (FrameworkTestCaptureBackBuffer(image))
                        SaveImagePNG(image, (previous_ / "play.png").string());
                    scoreAtFirstKill = Score;
                    killsAtFirstKill = Kills;
                    // One ship in reserve shows a lost ship coming back as well as four would,
                    // and the game ends at the second crash instead of the fifth.
                    Lives = 1;
                    keys.Want({});
                    next(Phase::Crashing);
                    break;
                }
                SceneObject* drone = alive ? NearestDrone(p) : nullptr;
                if (!drone) {
                    keys.Want({});
                    break;
                }
                // Line up with the drone across the screen, then fire at it sideways.
                const Vector3 q = PositionOf(drone);
                if (q.z - p.z > 4)
                    keys.Want({'W'});
                else if (q.z - p.z < -4)
                    keys.Want({'S'});
                else
                    keys.Want({q.x > p.x ? VK_RIGHT : VK_LEFT});
                break;
            }
            case Phase::Crashing: {
                if (!alive) sawHiddenShip = true;
                if (alive && sawHiddenShip && !wasAlive) ++comebacks;
                wasAlive = alive;
                if (AttractMode) {
                    keys.Want({});
                    next(Phase::Over);
                    break;
                }
                SceneObject* drone = alive ? NearestDrone(p) : nullptr;
                if (!drone) {
                    keys.Want({});
                    break;
                }
                // Straight into the nearest drone.
                const Vector3 q = PositionOf(drone);
                std::set<UINT> want;
                if (q.z - p.z > 2) want.insert('W');
                if (q.z - p.z < -2) want.insert('S');
                if (q.x - p.x > 2) want.insert('D');
                if (q.x - p.x < -2) want.insert('A');
                keys.Want(want);
                break;
            }
            case Phase::Over:
                if (frame - phaseStart == 5) FrameworkTestInjectWindowEvent(TestWindowEvent::Close);
                break;
        }
    });
    EXPECT_EQ(code, 0);
    ASSERT_EQ(phase, Phase::Over) << "stopped at frame " << lastFrame << " in phase "
                                  << static_cast<int>(phase);
    EXPECT_TRUE(startedGame);
    // The first entry into the arena takes one of the five ships.
    EXPECT_EQ(livesOnEntry, 4);
    // W flies the ship up the screen, which is +z.
    EXPECT_GT(afterFlight.z - beforeFlight.z, 50.0f);
    // A station shot down scores 50 + 50 at the start of a game.
    EXPECT_GE(killsAtFirstKill, 1u);
    EXPECT_GE(scoreAtFirstKill, 100u);
    EXPECT_TRUE(sawHiddenShip);
    // The ship in reserve came back after the first crash; the second crash ended the game.
    EXPECT_EQ(comebacks, 1);
    // Game over: the last game stays on show, and its score asks for a name in the empty table.
    EXPECT_EQ(Lives, 0);
    EXPECT_GE(Score, scoreAtFirstKill);
    EXPECT_TRUE(AttractMode);
    EXPECT_TRUE(NameEntry);
    EXPECT_FALSE(LevelBanner);
    EXPECT_EQ(Game::Instance, nullptr);
}

}  // namespace
