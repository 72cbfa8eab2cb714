// The drones: the 45 objects of the roster, in type order.
#pragma once

#include <vector>

class SceneObject;

// Made by Game::Init; the objects belong to ObjectList.
extern std::vector<SceneObject*> DroneList;
