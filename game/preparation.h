// Media read and prepared on threads of their own while the window and its device are made:
// the world's mesh files and the faces of the overlay's and the dialogs' fonts. What is made
// from them later takes what is ready and waits for what is not; nothing is made differently.
#pragma once

#include <memory>
#include <vector>

#include "platform/framework/mesh_file.h"
#include "platform/framework/side_task.h"

class MediaPreparation {
  public:
    // Starts the reading; where no thread can be had, it is done at once.
    MediaPreparation();
    // Its end waits for the reading and lets go of what it holds: once the world is built, what
    // it uses is held by the world.
    MediaPreparation(const MediaPreparation&) = delete;
    MediaPreparation& operator=(const MediaPreparation&) = delete;

  private:
    MeshPreload meshes_;
    std::vector<std::shared_ptr<const void>> faces_;
    // Declared last: made after what they fill, and joined before it is let go of.
    SideTask meshReader_, faceReader_;
};
