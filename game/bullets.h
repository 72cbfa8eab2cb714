// One bullet's step of Game::UpdateBullets, and the kill that a hit scores, so that each can
// be driven on its own.
#pragma once

#include "platform/d3d/math.h"

class Game;
class SceneObject;

// A bullet at p flying at v: ends at the first wall it has crossed with a burst of sparks;
// otherwise leaves its trail and hits or knocks back the drones near it. life becomes 0
// when the bullet ends.
void UpdateBullet(Game& game, const Vector3& p, const Vector3& v, float& life);

// The kill of a drone by a bullet: the explosion, the count, the difficulty, the points, and
// every 1,000th kill the cleared arena with a new level, ship and bomb.
void ScoreKill(Game& game, SceneObject* drone, float& bulletLife);
