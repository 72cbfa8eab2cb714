// A window with its device and the game object in a fresh working folder, for the tests of
// the pools, the world and the drawing. The framework's device callbacks are the game's, so a
// change of the back buffer reaches the game as in the program.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/callbacks.h"
#include "game/game.h"
#include "game/particles.h"
#include "object_model/application.h"
#include "object_model/object_list.h"
#include "platform/framework/framework.h"
#include "platform/framework/testing.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_window.h"

class WorldTest : public ScratchDirTest {
  protected:
    // The back buffer the device starts with.
    virtual UINT StartWidth() const { return 640; }
    virtual UINT StartHeight() const { return 480; }

    void SetUp() override {
        ScratchDirTest::SetUp();
        SetDeviceCallbacks();
        ASSERT_NO_FATAL_FAILURE(OpenTestWindow(L"World", static_cast<int>(StartWidth()),
                                               static_cast<int>(StartHeight())));
        device = FrameworkGetDevice();
        ASSERT_NE(device, nullptr);
        traces().clear();
        SetDebugTraceHook([](const wchar_t* text) { traces().push_back(text); });
    }

    void TearDown() override {
        SetDebugTraceHook(nullptr);
        if (game) {
            game->DestroyAllObjects();
            game.reset();
        }
        // Pools a test made without the world.
        while (!PoolList.empty()) {
            ParticlePool* pool = PoolList.back();
            PoolList.pop_back();
            if (pool->vertexBuffer) pool->vertexBuffer->Release();
            if (pool->texture) pool->texture->Release();
            delete[] pool->particles;
            delete pool;
        }
        StarPool = BorderPool = DroneEffectsPool = ShipEffectsPool = BulletPool = TrailPool =
            TextPool = nullptr;
        FrameworkTestClearHooks();
        FrameworkShutdown();
        ScratchDirTest::TearDown();
    }

    void MakeGame() { game = std::make_unique<Game>(); }

    // Renders one frame as the program does (clear, scene, the application's RenderAll).
    void RenderFrame() {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        ASSERT_EQ(device->BeginScene(), S_OK);
        game->RenderAll();
        device->EndScene();
    }

    Image Capture() {
        Image image;
        EXPECT_TRUE(FrameworkTestCaptureBackBuffer(image));
        return image;
    }

    static std::vector<std::wstring>& traces() {
        static std::vector<std::wstring> lines;
        return lines;
    }

    IDirect3DDevice9* device = nullptr;
    std::unique_ptr<Game> game;
};
