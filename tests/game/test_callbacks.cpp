// The framework callbacks and the game object: what reaches the application, and when.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/callbacks.h"
#include "game/dialogs.h"
#include "game/game.h"
#include "game/settings.h"
#include "object_model/application.h"
#include "platform/framework/framework.h"
#include "tests/game/noting_app.h"
#include "tests/support/scratch_dir.h"

namespace {

// The tests call the callbacks directly, with no window opened, and read the outcome from return
// values, the device settings passed in and the globals. Settings travel between game objects
// through those globals and settings.dat: construction reads the file and destruction writes it,
// so a value can only cross runs by way of the file. The keyboard test puts a noting application
// in place of the game and compares its key log, where a key-down is the key code and a key-up its
// negative.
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
    // The same settings object goes through both calls. With hardware transform and light the
    // flags come back untouched; without it the whole value is replaced, so the pure-device flag,
    // which Direct3D 9 doesn't allow with software processing, goes too.
    settings.BehaviorFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;
    caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    ModifyDeviceSettings(&settings, &caps);
    EXPECT_EQ(settings.BehaviorFlags, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE);
    caps.DevCaps = 0;
    ModifyDeviceSettings(&settings, &caps);
    EXPECT_EQ(settings.BehaviorFlags, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
}

TEST(GameObject, IsTheCurrentApplicationWithIdentityMatricesAndAPlayerId) {
    // A file left behind would supply the identifier, so the run starts without one. The zero id
    // and the stray 5 make the checks below depend on the constructor's work.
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
    // The destructor has just written the file again.
    std::remove("settings.dat");
}

class GameSettingsTest : public ScratchDirTest {
  protected:
    // These globals outlive the game object, so they are cleared for the next test.
    void TearDown() override {
        PlayerId = 0;
        InvertLeftX = 0;
        std::memset(PlayerName, 0, sizeof PlayerName);
        ScratchDirTest::TearDown();
    }
};

// The identifier made at the first run is saved when the game object goes and kept by every
// later run; what changed during a run is in the file after it.
TEST_F(GameSettingsTest, TheFirstRunsPlayerIdIsKeptByTheNextAndTheSettingsAreSavedAtExit) {
    PlayerId = 0;
    std::uint32_t first = 0;
    {
        Game game;
        first = PlayerId;
        ASSERT_NE(first, 0u);
        std::strcpy(PlayerName, "ZED");
        InvertLeftX = 1;
        EXPECT_TRUE(Listing().empty());  // nothing written during the run
    }
    ASSERT_EQ(ReadBytes("settings.dat").size(), 48u);
    for (int run = 0; run < 2; ++run) {
        // With the globals wiped, the values checked below can only come from the file. The second
        // pass reads what the first pass saved on its way out.
        PlayerId = 0, InvertLeftX = 0;
        std::memset(PlayerName, 0, sizeof PlayerName);
        usleep(2000);  // so that a new identifier from the tick count would differ
        Game game;
        EXPECT_EQ(PlayerId, first) << run;
        EXPECT_STREQ(PlayerName, "ZED");
        EXPECT_EQ(InvertLeftX, 1);
    }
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
    // Eight calls leave four entries: both F1 downs and both Pause downs were consumed.
    EXPECT_EQ(app.keys,
              (std::vector<int>{'W', -static_cast<int>(VK_F1), -static_cast<int>(VK_PAUSE), -'W'}));
}

}  // namespace
