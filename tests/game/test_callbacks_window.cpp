// The framework callbacks on a device: what reaches the application in a frame, a reset and a
// loss.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/callbacks.h"
#include "game/dialogs.h"
#include "game/settings.h"
#include "platform/framework/framework.h"
#include "platform/framework/testing.h"
#include "tests/game/noting_app.h"
#include "tests/gl_sanitizer_options.h"
#include "tests/support/test_window.h"

namespace {

// A device for the callbacks to work on, with no callbacks of its own.
class CallbackTest : public ::testing::Test {
  protected:
    // A fatal failure inside the helper only returns from the helper, so the wrapper is what stops
    // the set-up before it asks for a device.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenTestWindow(L"Callbacks", 200, 150));
        device = FrameworkGetDevice();
    }
    // Loss comes before destruction and both before the shutdown, so the font and sprite are
    // released while their device still exists. A test may already have done this itself, as the
    // callbacks accept being repeated.
    void TearDown() override {
        OnLostDevice();
        OnDestroyDevice();
        FrameworkShutdown();
        OptionsVisible = false;
        CursorUsers = 0;
    }
    IDirect3DDevice9* device = nullptr;
};

// The font lives from creation to destruction and survives a loss, while the sprite lives only
// from a reset to the next loss.
TEST_F(CallbackTest, ResetAndLossReachTheApplicationOnlyWhenOneExists) {
    ASSERT_EQ(OnCreateDevice(device, FrameworkGetBackBufferDesc()), S_OK);
    EXPECT_NE(OverlayFont, nullptr);
    ASSERT_EQ(OnResetDevice(device, FrameworkGetBackBufferDesc()), S_OK);  // no application
    EXPECT_NE(OverlaySprite, nullptr);
    OnLostDevice();
    EXPECT_EQ(OverlaySprite, nullptr);
    EXPECT_NE(OverlayFont, nullptr);

    {
        NotingApp app;
        ASSERT_EQ(OnResetDevice(device, FrameworkGetBackBufferDesc()), S_OK);
        OnLostDevice();
        EXPECT_EQ(app.calls, (std::vector<std::string>{"ResetDeviceAll", "LostDeviceAll"}));
    }
    OnDestroyDevice();
    EXPECT_EQ(OverlayFont, nullptr);
    OnLostDevice();  // nothing left to release, nothing reached
    OnDestroyDevice();
}

TEST_F(CallbackTest, AFrameTicksUpdatesAndDrawsTheApplicationThenItsOverlay) {
    OnCreateDevice(device, FrameworkGetBackBufferDesc());
    OnResetDevice(device, FrameworkGetBackBufferDesc());
    // Made after the reset, so the log holds the frame alone.
    NotingApp app;
    OnFrameMove(device, 1.0, 0.25f);
    OnFrameRender(device, 1.0, 0.25f);
    EXPECT_EQ(app.calls,
              (std::vector<std::string>{"Tick", "UpdateAll", "RenderAll", "RenderText"}));
    // One tick, given the elapsed time and not the running time of 1.0.
    EXPECT_EQ(app.ticks, std::vector<float>{0.25f});
}

TEST_F(CallbackTest, AFailedBeginOfTheSceneDrawsNothingThatFrame) {
    OnCreateDevice(device, FrameworkGetBackBufferDesc());
    OnResetDevice(device, FrameworkGetBackBufferDesc());
    NotingApp app;
    // The failure stays on until it is switched off, and the same application then draws normally,
    // so one failed frame leaves nothing behind.
    device->SetFailBeginScene(true);
    OnFrameRender(device, 0.0, 0.0f);
    EXPECT_TRUE(app.calls.empty());
    Image image;
    ASSERT_TRUE(FrameworkTestCaptureBackBuffer(image));
    // The mask drops the alpha byte.
    for (auto p : image.pixels) ASSERT_EQ(p & 0xFFFFFFu, 0u);  // the clear, nothing more
    device->SetFailBeginScene(false);
    OnFrameRender(device, 0.0, 0.0f);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"RenderAll", "RenderText"}));
}

}  // namespace
