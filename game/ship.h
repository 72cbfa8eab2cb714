// The ship's steps, one by one, so that each can be driven on its own; UpdateShip runs them
// in their order while the ship is visible.
#pragma once

#include "platform/d3d/math.h"

class Game;

// The rotation (0, yaw, 0) in degrees that faces the direction (x, z) of the arena's plane:
// 0 for +z, 90 for +x, -90 for -x, 180 (or -180) for -z.
Vector3 YawTowards(float x, float z);

// The turn rate for a frame of `dt` seconds: `rate`, lowered so that rate × dt is at most 1.
// A slow frame then lands on the target heading instead of passing it (from rate × dt = 2 on
// the heading would flip for ever); at 60 frames a second nothing changes.
float CappedTurnRate(float rate, float dt);

// Both sticks of pad 0 after inversion and dead zones, with the held keys put over them.
struct ShipSticks {
    float lx = 0, ly = 0, rx = 0, ry = 0;
};

// Pad 0's sticks through the stick settings, then the keys: W/S, A/D, Left/Right, Up/Down
// each replace one axis with full deflection, the first key of a pair winning.
ShipSticks ReadShipSticks();
// Puts the held keys over the sticks, as ReadShipSticks does.
void ApplyKeyOverrides(ShipSticks& sticks);
// Turns and moves the ship by the left stick, kept inside the walls, with its exhaust.
void MoveShip(Game& game, const ShipSticks& sticks, float dt);
// Fires along the right stick when the cool-down allows: at most one bullet a frame.
void FireFromShip(Game& game, const ShipSticks& sticks, float dt);
// Sets off a smart bomb on a new press of pad 0's buttons 5 to 8 or while Enter is held.
void TriggerSmartBomb(Game& game, float dt);

// The ship's frame while it is visible: input, movement with exhaust, firing, smart bomb.
void UpdateShip(Game& game, float dt);
// The camera: last in every mode, also while the ship is hidden.
void UpdateCamera(Game& game, float dt);
