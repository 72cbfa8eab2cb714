// The drones: the 45 objects of the roster, in type order, and the table of their five groups.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d/math.h"
#include "platform/win32/win32.h"

class SceneObject;

// Made by Game::Init; the objects belong to ObjectList.
extern std::vector<SceneObject*> DroneList;

constexpr int DroneCount = 45;
constexpr int DroneGroupCount = 5;
// Types 0 to 9, group 0: they slide, spin and take knock-back instead of turning.
constexpr int StationCount = 10;

// What a drone's group fixes; a drone's group is its "TYP" / 10.
struct DroneType {
    const WCHAR* meshFile;
    float scale;                // "SCL", the same on x, y and z
    Vector3 rotationOffset;     // "ROF", degrees
    std::uint32_t unlockKills;  // in play a drone spawns only from this many kills on
    std::int32_t tier;          // what Game::ExplodeDrone returns
    std::uint32_t explosionColor;
    std::uint32_t exhaustColor;  // group 4 pulses instead, see DroneExhaustColor
    float speedFactor;           // group 4: times abs(sin(age))
};

extern const DroneType DroneTypeTable[DroneGroupCount];

// The group of a type index, 0 to 4.
int DroneGroupOf(std::int32_t type);

// Spawns in play since the last burst pause, and the pause itself: below MaxDrones every
// fifth spawn closes the quick path for 0.1 s. Never reset by a game start.
extern std::int32_t BurstCount;
extern float BurstDelay;
