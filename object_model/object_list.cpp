#include "object_model/object_list.h"

// Constant-initialised, so it exists empty before any other static initialiser runs, and
// freed by the exit handlers; by then the application's destroy-all has emptied it.
std::vector<SceneObject*> ObjectList;
