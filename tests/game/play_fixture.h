// A game without its world: the ship and the 45 drones made as the world set-up makes them,
// the pools stood in for by tags, and every particle emitted noted instead of started.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "game/drones.h"
#include "game/game.h"
#include "game/particles.h"
#include "game/state.h"
#include "object_model/scene_object.h"
#include "tests/game/emitting_game.h"
#include "tests/game/start_state.h"
#include "tests/support/scratch_dir.h"

// Counts the ship's losses, the smart bombs and the kill sounds on top.
class RecordingGame : public EmittingGame {
  public:
    void ShipDestroyed() override {
        ++shipsDestroyed;
        Game::ShipDestroyed();
    }
    void SmartBomb() override {
        ++smartBombs;
        Game::SmartBomb();
    }
    void PlayKillSound() override {
        ++killSounds;
        Game::PlayKillSound();
    }

    int shipsDestroyed = 0;
    int smartBombs = 0;
    int killSounds = 0;
};

class PlayTest : public ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        ResetToStartValues();
        ParticlePool** pools[] = {&StarPool,   &BorderPool, &DroneEffectsPool, &ShipEffectsPool,
                                  &BulletPool, &TrailPool,  &TextPool};
        for (int i = 0; i < 7; ++i) *pools[i] = reinterpret_cast<ParticlePool*>(&poolTags_[i]);
        game = std::make_unique<RecordingGame>();
        ship = CreateSceneObject();
        SetVector3(ship, "ROF", 0, 180, 0);
        SetBool(ship, "ISV", false);
        game->ship = ship;
        for (int i = 0; i < DroneCount; ++i) {
            const DroneType& type = DroneTypeTable[DroneGroupOf(i)];
            SceneObject* drone = CreateSceneObject();
            SetBool(drone, "ISV", false);
            SetInt(drone, "TYP", i);
            SetVector3(drone, "SCL", type.scale, type.scale, type.scale);
            const Vector3& rof = type.rotationOffset;
            SetVector3(drone, "ROF", rof.x, rof.y, rof.z);
            SetFloat(drone, "SPN", 5.0f);
            DroneList.push_back(drone);
        }
        std::srand(1);
    }

    void TearDown() override {
        for (SceneObject* drone : DroneList) DeleteSceneObject(drone);
        DroneList.clear();
        DeleteSceneObject(ship);
        game.reset();
        for (ParticlePool** pool : {&StarPool, &BorderPool, &DroneEffectsPool, &ShipEffectsPool,
                                    &BulletPool, &TrailPool, &TextPool})
            *pool = nullptr;
        ResetToStartValues();
        ScratchDirTest::TearDown();
    }

    // In play with the ship alive at (x, 0, z).
    void Play(float x = 0, float z = 0) {
        AttractMode = false;
        SetBool(ship, "ISV", true);
        ship->SetPosition(x, 0, z);
    }

    SceneObject* Drone(int type) { return DroneList[static_cast<std::size_t>(type)]; }

    // Puts a drone in the arena as a spawn would, at (x, 0, z).
    SceneObject* Show(int type, float x, float z, float speed = 10.0f) {
        SceneObject* drone = Drone(type);
        SetBool(drone, "ISV", true);
        SetFloat(drone, "SPD", speed);
        drone->SetPosition(x, 0, z);
        drone->SetRotation(0, 0, 0);
        drone->age = 0.0f;
        ActiveDrones += 1;
        return drone;
    }

    static Vector3 Position(const SceneObject* object) {
        Vector3 p;
        object->GetPosition(p.x, p.y, p.z);
        return p;
    }

    static Vector3 Rotation(const SceneObject* object) {
        Vector3 r;
        object->GetRotation(r.x, r.y, r.z);
        return r;
    }

    std::unique_ptr<RecordingGame> game;
    SceneObject* ship = nullptr;

  private:
    char poolTags_[7] = {};
};
