// The game's modes through the window: keys injected into the framework's window reach the
// game's keyboard callback, with frames run at a fixed clock.
#include <gtest/gtest.h>

#include <cstring>

#include "game/callbacks.h"
#include "game/hiscore.h"
#include "game/state.h"
#include "platform/framework/framework.h"
#include "platform/framework/testing.h"
#include "tests/game/modes_fixture.h"
#include "tests/support/test_window.h"

namespace {

// The whole path from the window system: keys injected into the framework's window, which
// hands them to the game's keyboard callback, and frames run at a fixed clock. Other windows on
// the same display may take the focus at any time, and the framework then releases every held
// key; so a held key is given as the auto-repeats that a held key sends, once a frame.
class ModesWindowTest : public ModesTest {
  protected:
    void SetUp() override {
        ModesTest::SetUp();
        FrameworkSetCallbackKeyboard(KeyboardProc);
        FrameworkSetCallbackFrameMove(OnFrameMove);
        ASSERT_NO_FATAL_FAILURE(OpenTestWindow(L"Modes", 160, 120));
        FrameworkTestSetFixedFrameTime(kFrame);
    }
    void TearDown() override {
        FrameworkTestClearHooks();
        FrameworkShutdown();
        ModesTest::TearDown();
    }
    static void Key(UINT key, bool down, bool repeat = false) {
        FrameworkTestInjectKey(key, down, repeat);
    }
    static void Tap(UINT key) {
        Key(key, true);
        Key(key, false);
    }
    // Holds Enter for up to `frames` frames; the frames that it took for the game to start,
    // or -1 when it did not start.
    int HoldEnterUntilPlay(int frames) {
        for (int frame = 1; frame <= frames; ++frame) {
            Key(VK_RETURN, true, frame > 1);
            if (!FrameworkTestRunFrames(1)) return -1;
            if (!AttractMode) return frame;
        }
        return -1;
    }
};

TEST_F(ModesWindowTest, EnterStartsAGameEscapeEndsItAndEscapeAgainClosesTheWindow) {
    ASSERT_GT(HoldEnterUntilPlay(10), 0);
    Key(VK_RETURN, false);
    Tap(VK_ESCAPE);
    ASSERT_TRUE(FrameworkTestRunFrames(2));
    EXPECT_TRUE(AttractMode);
    EXPECT_FALSE(NameEntry);
    Tap(VK_ESCAPE);
    EXPECT_FALSE(FrameworkTestRunFrames(5));  // the window closed
}

TEST_F(ModesWindowTest, ANameTypedWithAnEnterThatRepeatsLandsInTheFileAndStartsNothing) {
    PlayerName[0] = 0;
    LastShipLost();
    ASSERT_TRUE(FrameworkTestRunFrames(1));
    ASSERT_TRUE(NameEntry);
    for (UINT key : {UINT{'J'}, VK_NUMPAD1, UINT{'Y'}}) Tap(key);
    Tap(VK_ESCAPE);  // never reaches the name
    Key(VK_RETURN, true);
    ASSERT_TRUE(FrameworkTestRunFrames(1));
    EXPECT_FALSE(NameEntry);
    EXPECT_STREQ(PlayerName, "JaY");
    std::memset(LocalScoreTable, 0, sizeof LocalScoreTable);
    LoadScoreTable();
    EXPECT_STREQ(LocalScoreTable[LastInsertedIndex].name, "JaY");

    // The key goes on repeating; until it comes up, no game starts.
    for (int repeat = 0; repeat < 4; ++repeat) {
        Key(VK_RETURN, true, true);
        ASSERT_TRUE(FrameworkTestRunFrames(1));
        if (KeyUps(VK_RETURN) > 0) break;  // the framework let go of it (focus lost)
        EXPECT_TRUE(AttractMode) << repeat;
    }
    Key(VK_RETURN, false);
    EXPECT_GT(HoldEnterUntilPlay(10), 0);
}

TEST_F(ModesWindowTest, ThePauseKeyStandsTheGameStillUntilPressedAgain) {
    Tap(VK_PAUSE);
    EXPECT_EQ(HoldEnterUntilPlay(3), -1);
    EXPECT_TRUE(game->calls.empty());
    Tap(VK_PAUSE);
    EXPECT_GT(HoldEnterUntilPlay(10), 0);
}

}  // namespace
