/*
 * Starts two side tasks, one filling the preloaded meshes, the other the overlay and dialog fonts.
 */
#include "game/preparation.h"

#include "game/callbacks.h"
#include "game/world.h"
#include "platform/framework/dialog.h"

MediaPreparation::MediaPreparation()
    : meshReader_([this] { meshes_ = MeshFilesPreload(WorldMeshFiles()); }), faceReader_([this] {
          faces_ = {PrepareOverlayFont(), DialogResourcesPrepare()};
      }) {}
