// A scratch working folder holding one 3 × 5 image, files_test/Bitmaps/Dot.png, red at the top
// left and green elsewhere. A folder of its own, since tests running side by side would
// otherwise share the build folder's.
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/d3d/image.h"
#include "platform/framework/testing.h"
#include "tests/support/scratch_dir.h"

class ImageFolderTest : public ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        mkdir("files_test", 0755);
        mkdir("files_test/Bitmaps", 0755);
        Image image;
        image.width = 3;
        image.height = 5;
        image.pixels.assign(15, 0xFF00FF00);
        image.pixels[0] = 0xFFFF0000;  // top left red
        ASSERT_TRUE(SaveImagePNG(image, "files_test/Bitmaps/Dot.png"));
        Image back;
        ASSERT_TRUE(LoadImageFile("files_test/Bitmaps/Dot.png", back)) << SDL_GetError();
    }
};
