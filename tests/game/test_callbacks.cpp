// The framework callbacks and the game object: what reaches the application, and when.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "game/callbacks.h"
#include "game/dialogs.h"
#include "game/game.h"
#include "game/settings.h"
#include "object_model/application.h"
#include "platform/framework/framework.h"
#include "platform/framework/testing.h"
#include "tests/gl_sanitizer_options.h"

namespace {

// An application that notes the operations the callbacks reach.
class NotingApp : public Application {
  public:
    void ResetDeviceAll() override { calls.push_back("ResetDeviceAll"); }
    void LostDeviceAll() override { calls.push_back("LostDeviceAll"); }
    void KeyDown(std::uint32_t key) override { keys.push_back(static_cast<int>(key)); }
    void KeyUp(std::uint32_t key) override { keys.push_back(-static_cast<int>(key)); }
    void Tick(float dt) override { calls.push_back("Tick"), ticks.push_back(dt); }
    void UpdateAll(float) override { calls.push_back("UpdateAll"); }
    void RenderAll() override { calls.push_back("RenderAll"); }
    void RenderText(TextHelper*) override { calls.push_back("RenderText"); }
    std::vector<std::string> calls;
    std::vector<int> keys;
    std::vector<float> ticks;
};

// A device for the callbacks to work on, with no callbacks of its own.
class CallbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(FrameworkInit(false, false, false), S_OK);
        ASSERT_EQ(FrameworkCreateWindow(L"Callbacks"), S_OK);
        ASSERT_EQ(FrameworkCreateDevice(D3DADAPTER_DEFAULT, true, 200, 150, nullptr, nullptr),
                  S_OK);
        device = FrameworkGetDevice();
    }
    void TearDown() override {
        OnLostDevice();
        OnDestroyDevice();
        FrameworkShutdown();
        OptionsVisible = false;
        CursorUsers = 0;
    }
    IDirect3DDevice9* device = nullptr;
};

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
    NotingApp app;
    OnFrameMove(device, 1.0, 0.25f);
    OnFrameRender(device, 1.0, 0.25f);
    EXPECT_EQ(app.calls,
              (std::vector<std::string>{"Tick", "UpdateAll", "RenderAll", "RenderText"}));
    EXPECT_EQ(app.ticks, std::vector<float>{0.25f});
}

TEST_F(CallbackTest, AFailedBeginOfTheSceneDrawsNothingThatFrame) {
    OnCreateDevice(device, FrameworkGetBackBufferDesc());
    OnResetDevice(device, FrameworkGetBackBufferDesc());
    NotingApp app;
    device->SetFailBeginScene(true);
    OnFrameRender(device, 0.0, 0.0f);
    EXPECT_TRUE(app.calls.empty());
    Image image;
    ASSERT_TRUE(FrameworkTestCaptureBackBuffer(image));
    for (auto p : image.pixels) ASSERT_EQ(p & 0xFFFFFFu, 0u);  // the clear, nothing more
    device->SetFailBeginScene(false);
    OnFrameRender(device, 0.0, 0.0f);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"RenderAll", "RenderText"}));
}

TEST(DeviceChoice, AcceptsOnlyFormatsThatBlendOnTextures) {
    D3DCAPS9 caps;
    FrameworkGetD3DObject()->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
    EXPECT_TRUE(IsDeviceAcceptable(&caps, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true));
    EXPECT_TRUE(IsDeviceAcceptable(&caps, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, false));
    EXPECT_FALSE(IsDeviceAcceptable(&caps, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, true));
}

TEST(DeviceChoice, SoftwareVertexProcessingOnlyWithoutHardwareTransformAndLight) {
    D3DCAPS9 caps;
    DeviceSettings settings;
    settings.BehaviorFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;
    caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    ModifyDeviceSettings(&settings, &caps);
    EXPECT_EQ(settings.BehaviorFlags, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE);
    caps.DevCaps = 0;
    ModifyDeviceSettings(&settings, &caps);
    EXPECT_EQ(settings.BehaviorFlags, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
}

TEST(GameObject, IsTheCurrentApplicationWithIdentityMatricesAndAPlayerId) {
    std::remove("settings.dat");
    PlayerId = 0;
    ProjectionMatrix.m[0][1] = 5.0f;
    {
        Game game;
        EXPECT_EQ(Game::Instance, &game);
        EXPECT_EQ(Application::Instance, &game);
        EXPECT_EQ(game.ship, nullptr);
        EXPECT_NE(PlayerId, 0u);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(ProjectionMatrix.m[r][c], r == c ? 1.0f : 0.0f);
                EXPECT_EQ(ViewMatrix.m[r][c], r == c ? 1.0f : 0.0f);
            }
    }
    EXPECT_EQ(Game::Instance, nullptr);
    EXPECT_EQ(Application::Instance, nullptr);
    std::remove("settings.dat");
}

TEST(Keyboard, PassesEveryKeyUpAndTheOtherKeyDownsToTheApplication) {
    NotingApp app;
    const int usersBefore = CursorUsers;
    KeyboardProc('W', true, false);
    KeyboardProc(VK_F1, true, false);
    EXPECT_TRUE(OptionsVisible);
    EXPECT_EQ(CursorUsers, usersBefore + 1);
    KeyboardProc(VK_F1, false, false);
    KeyboardProc(VK_F1, true, false);
    EXPECT_FALSE(OptionsVisible);
    EXPECT_EQ(CursorUsers, usersBefore);
    KeyboardProc(VK_PAUSE, true, false);
    EXPECT_TRUE(FrameworkIsTimePaused());
    KeyboardProc(VK_PAUSE, true, false);
    EXPECT_FALSE(FrameworkIsTimePaused());
    KeyboardProc(VK_PAUSE, false, false);
    KeyboardProc('W', false, false);
    EXPECT_EQ(app.keys,
              (std::vector<int>{'W', -static_cast<int>(VK_F1), -static_cast<int>(VK_PAUSE), -'W'}));
}

}  // namespace
