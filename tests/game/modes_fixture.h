// A game whose pools, drones, bullets and text only note that they were reached, with the
// state put back as the program starts, for the tests of the frame update and the modes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/callbacks.h"
#include "game/dialogs.h"
#include "game/drones.h"
#include "game/game.h"
#include "game/hiscore.h"
#include "game/particles.h"
#include "game/settings.h"
#include "game/state.h"
#include "object_model/object_list.h"
#include "object_model/scene_object.h"
#include "online_scores/online_scores.h"
#include "platform/framework/framework.h"
#include "tests/game/start_state.h"
#include "tests/support/scratch_dir.h"

// Frame times that are exact in binary, so tick counts and timers can be compared exactly.
inline constexpr float kFrame = 1.0f / 64.0f;  // 0.9375 ticks

// A game whose pools, drones, bullets and text only note that they were reached; the player's
// update and the modes are the real ones.
class ModesGame : public Game {
  public:
    void UpdatePlayer(float dt) override {
        calls.push_back("UpdatePlayer");
        clockInUpdate = clock;
        ticksInUpdate.push_back(static_cast<int>(std::trunc(TickAccumulator)));
        resultsReadyInUpdate = OnlineResultsReady;
        Game::UpdatePlayer(dt);
    }
    void ClearPool(ParticlePool* pool) override {
        calls.push_back(pool == TextPool ? "ClearPool(TextPool)" : "ClearPool");
    }
    void UpdateDrones(float) override { calls.push_back("UpdateDrones"); }
    void UpdateParticles(float) override { calls.push_back("UpdateParticles"); }
    void UpdateBullets(float) override { calls.push_back("UpdateBullets"); }
    void FlushText() override { calls.push_back("FlushText"); }
    void SmartBomb() override { calls.push_back("SmartBomb"); }
    int ExplodeDrone(SceneObject*) override { return 0; }
    void SpawnDrone(SceneObject*, float, float, float) override {}
    void PlayKillSound() override {}
    void Emit(ParticlePool*, Vector3, Vector3, Vector3, float, std::uint32_t) override {}
    void FireBullet(Vector3, Vector3) override {}
    void KeyUp(std::uint32_t key) override {
        keyUps.push_back(key);
        Game::KeyUp(key);
    }
    void QueueText(float, float, float, std::uint32_t, bool, const char* format, ...) override {
        calls.push_back(std::string("QueueText ") + format);
    }

    int Count(const std::string& call) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
    // The game's own updates among the calls (text queued is not one of them).
    std::vector<std::string> Updates() const {
        std::vector<std::string> updates;
        for (const std::string& call : calls)
            if (call.rfind("QueueText", 0) != 0) updates.push_back(call);
        return updates;
    }

    std::vector<std::string> calls;
    std::vector<std::uint32_t> keyUps;
    float clockInUpdate = -1.0f;
    std::vector<int> ticksInUpdate;
    int resultsReadyInUpdate = -1;
};

// Puts the state back as the program starts, in the program's order of start-up: attract mode,
// the ship and three drones hidden, the menu buttons shown.
class ModesTest : public ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        ResetToStartValues();
        game = std::make_unique<ModesGame>();
        game->ship = CreateSceneObject();
        SetBool(game->ship, "ISV", false);
        game->ship->SetPosition(100.0f, 0.0f, 50.0f);
        for (int i = 0; i < 3; ++i) {
            SceneObject* drone = CreateSceneObject();
            SetBool(drone, "ISV", i != 1);
            SetFloat(drone, "SPN", 0.5f);
            DroneList.push_back(drone);
        }
        game->KeyUp(VK_RETURN);  // no Enter left over from name entry
        game->keyUps.clear();
        std::strcpy(PlayerName, "ACE");
        ShowMenuButtons(true);
    }
    void TearDown() override {
        game.reset();  // writes its options file while still in the scratch folder
        for (SceneObject* drone : DroneList) DeleteSceneObject(drone);
        DroneList.clear();
        while (!ObjectList.empty()) DeleteSceneObject(ObjectList.front());
        ResetToStartValues();
        ScratchDirTest::TearDown();
    }

    void Frames(int n, float dt = kFrame) {
        for (int i = 0; i < n; ++i) game->Tick(dt);
    }
    bool ShipVisible() const { return GetBool(game->ship, "ISV"); }
    int KeyUps(std::uint32_t key) const {
        return static_cast<int>(std::count(game->keyUps.begin(), game->keyUps.end(), key));
    }

    // A game started with Enter, in its first frame of play.
    void StartWithEnter() {
        game->KeyDown(VK_RETURN);
        Frames(1);
        ASSERT_FALSE(AttractMode);
    }
    // Play with the ship hidden and its last wait about to run out.
    void LastShipLost() {
        StartWithEnter();
        Lives = 0;
        RespawnTimer = kFrame;
    }
    // A local table whose 60 places all hold `score`, saved.
    static void FillTable(std::uint32_t score) {
        for (HighScoreEntry& entry : LocalScoreTable) {
            entry = {};
            entry.score = score;
            std::strcpy(entry.name, "OLD");
        }
        SaveScoreTable();
    }

    std::unique_ptr<ModesGame> game;
};
