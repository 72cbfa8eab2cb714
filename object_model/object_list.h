// Every scene object that CreateSceneObject made and DeleteSceneObject has not yet removed,
// in the order of their creation. The list never owns the objects.
#pragma once

#include <vector>

class SceneObject;

extern std::vector<SceneObject*> ObjectList;
