// The game's dialogs and keys through the real window: F1's options and instructions, the
// player's changes to the stick settings, the menu buttons, Pause and F2's device settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "game/callbacks.h"
#include "game/dialogs.h"
#include "game/game.h"
#include "game/hiscore.h"
#include "game/settings.h"
#include "online_scores/online_scores.h"
#include "platform/framework/framework.h"
#include "platform/framework/settings_dialog.h"
#include "platform/framework/testing.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_window.h"

namespace {

// A game that only notes what reaches it, so that the dialogs are all there is to see.
class NotingGame : public Game {
  public:
    void Init() override {}
    void ResetDeviceAll() override { deviceCalls.push_back("ResetDeviceAll"); }
    void LostDeviceAll() override { deviceCalls.push_back("LostDeviceAll"); }
    // Downs are stored as the code and ups as its negative, so one list keeps both the kind and
    // the order of the key messages.
    void KeyDown(std::uint32_t key) override { keys.push_back(static_cast<int>(key)); }
    void KeyUp(std::uint32_t key) override { keys.push_back(-static_cast<int>(key)); }
    // The base call advances the game's clock, which the pause test compares.
    void Tick(float dt) override {
        ticks.push_back(dt);
        Application::Tick(dt);
    }
    void RenderAll() override {}
    void RenderText(TextHelper*) override {}
    // The range covers the left button's down, up and double click; mouse moves have a lower
    // number and are left out, so a plain click adds exactly two entries.
    LRESULT MsgProc(HWND, UINT message, WPARAM, LPARAM, bool*) override {
        if (message >= WM_LBUTTONDOWN && message <= WM_LBUTTONDBLCLK) mouse.push_back(message);
        return 0;
    }
    std::vector<std::string> deviceCalls;
    std::vector<int> keys;
    std::vector<float> ticks;
    std::vector<UINT> mouse;
};

// Runs the real callbacks, dialogs and window around a NotingGame. Input is injected and then a
// frame is run, after which a test reads the dialogs, the settings globals and the game's lists.
class DialogsTest : public ScratchDirTest {
  protected:
    // The callbacks are registered before the window opens, so that the device's creation and
    // first reset already pass through them. The game is made afterwards and therefore doesn't
    // note that first reset. The scratch directory comes first because the game reads and writes
    // its settings file in the current directory.
    void SetUp() override {
        ScratchDirTest::SetUp();
        SetGameCallbacks();
        FrameworkSetCursorSettings(true, true);
        ASSERT_EQ(InitApp(), S_OK);
        ASSERT_NO_FATAL_FAILURE(OpenTestWindow(L"Quarvennix 3D dialogs", 640, 480,
                                               IsDeviceAcceptable, ModifyDeviceSettings));
        // Each frame advances time by exactly one sixtieth of a second, whatever the machine's
        // speed, so tick values can be compared for equality.
        FrameworkTestSetFixedFrameTime(1.0f / 60.0f);
        FrameworkTestSetDeviceHook([this](const char* event) { deviceEvents.push_back(event); });
        InvertLeftX = InvertLeftY = InvertRightX = InvertRightY = 0;
        LeftDeadZone = RightDeadZone = 0.1f;
        ScoreView = 0;
        game = new NotingGame;
        ASSERT_TRUE(FrameworkTestRunFrames(1));
    }
    // The game goes first, while the device and the scratch directory are still there, since its
    // destructor saves the settings. The globals are put back only after that, because they would
    // otherwise carry over into the next test.
    void TearDown() override {
        delete game;
        FrameworkTestClearHooks();
        FrameworkShutdown();
        OptionsVisible = false;
        CursorUsers = 0;
        InvertLeftX = InvertLeftY = InvertRightX = InvertRightY = 0;
        LeftDeadZone = RightDeadZone = 0.1f;
        ScoreView = 0;
        ScratchDirTest::TearDown();
    }

    // Both messages arrive before the single frame, so a tap has taken full effect when this
    // returns.
    static void Key(UINT vk) {
        FrameworkTestInjectKey(vk, true);
        FrameworkTestInjectKey(vk, false);
        FrameworkTestRunFrames(1);
    }
    // A control's centre (plus an offset) in back-buffer pixels.
    static POINT At(const Dialog& dialog, int id, int dx = 0) {
        // A control's rectangle is relative to the dialog's control origin, which is added to
        // reach the back buffer. A slider from 10 to 160 has its centre at 85 from that origin.
        // The result is just as valid for a hidden dialog, which lets tests click where a control
        // would be.
        const RECT r = dialog.GetControl(id)->GetRect();
        return POINT{dialog.ControlOriginX() + (r.left + r.right) / 2 + dx,
                     dialog.ControlOriginY() + (r.top + r.bottom) / 2};
    }
    static void Click(POINT p) {
        FrameworkTestInjectMouseButton(1, true, p.x, p.y);
        FrameworkTestInjectMouseButton(1, false, p.x, p.y);
        FrameworkTestRunFrames(1);
    }
    // Presses the slider's thumb where it stands, drags it to `value`'s place and lets go.
    static void DragSlider(int id, int value) {
        const DialogSlider* slider = OptionsDialog.GetSlider(id);
        const int y = At(OptionsDialog, id).y;
        const int from = OptionsDialog.ControlOriginX() + slider->ThumbCentre(slider->GetValue());
        const int to = OptionsDialog.ControlOriginX() + slider->ThumbCentre(value);
        FrameworkTestInjectMouseButton(1, true, from, y);
        // The thumb moves one pixel per message in either direction. The loop stops short of the
        // target, and the move after it supplies the last position, or the only one when the start
        // and the target are the same.
        for (int x = from; x != to; x += to > from ? 1 : -1) FrameworkTestInjectMouseMove(x, y);
        FrameworkTestInjectMouseMove(to, y);
        FrameworkTestInjectMouseButton(1, false, to, y);
        FrameworkTestRunFrames(1);
    }
    // Shown and Hidden are not opposites: a dialog folded by a click on its caption bar is
    // minimized with its caption still enabled, and is neither.
    static bool Shown(const Dialog& d) { return d.GetCaptionEnabled() && !d.GetMinimized(); }
    static bool Hidden(const Dialog& d) { return !d.GetCaptionEnabled() && d.GetMinimized(); }

    NotingGame* game = nullptr;
    // Filled by the device hook from set-up onwards, so a test clears it just before the step it
    // wants to observe.
    std::vector<std::string> deviceEvents;
};

TEST_F(DialogsTest, AllThreeStartHiddenWithTheirControls) {
    EXPECT_TRUE(Hidden(OptionsDialog));
    EXPECT_TRUE(Hidden(InstructionsDialog));
    EXPECT_TRUE(MenuDialog.GetMinimized());
    EXPECT_FALSE(MenuDialog.GetCaptionEnabled());
    EXPECT_EQ(OptionsDialog.ControlCount(), 8u);
    EXPECT_EQ(InstructionsDialog.ControlCount(), 8u);
    EXPECT_EQ(MenuDialog.ControlCount(), 2u);
    EXPECT_STREQ(OptionsDialog.GetCaptionText(), L"GAMEPAD OPTIONS");
    // Searching backwards from position 0 can only match at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(std::wstring(InstructionsDialog.GetCaptionText()).rfind(L"QUARVENNIX 3D", 0), 0u);
    // The colour is alpha, red, green, blue: about half opaque and mostly blue. The menu's 0 is
    // fully transparent, so only its buttons show.
    EXPECT_EQ(OptionsDialog.GetBackgroundColor(), 0x802040FFu);
    EXPECT_EQ(InstructionsDialog.GetBackgroundColor(), 0x802040FFu);
    EXPECT_EQ(MenuDialog.GetBackgroundColor(), 0u);
    EXPECT_STREQ(OptionsDialog.GetCheckBox(IDC_RIGHT_Y_INVERT)->GetText(), L"RIGHT STICK Y-INVERT");
    EXPECT_STREQ(InstructionsDialog.GetStatic(8)->GetText(), L"be awarded every 1,000 kills.");
    EXPECT_STREQ(MenuDialog.GetButton(IDC_TOGGLE_SCORES)->GetText(), L"TOGGLE SCORES");
    const RECT slider = OptionsDialog.GetSlider(IDC_RIGHT_DEADZONE)->GetRect();
    EXPECT_EQ(slider.left, 10);
    EXPECT_EQ(slider.top, 160);
    EXPECT_EQ(slider.right - slider.left, 150);
    // Starting values outside the expected range prove that both were written.
    int min = -1, max = -1;
    OptionsDialog.GetSlider(IDC_LEFT_DEADZONE)->GetRange(min, max);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 100);
    // A second build (a second start in one process) gives the same dialogs, not twice as many.
    InitApp();
    EXPECT_EQ(OptionsDialog.ControlCount(), 8u);
}

TEST_F(DialogsTest, LayoutFollowsTheBackBufferOnEveryReset) {
    struct Case {
        UINT w, h;
        int optionsY;
    };
    // The options panel stands at 350, or higher if its 210 rows wouldn't fit, but never above the
    // top edge. A height of 480 gives 480 - 210 = 270, 600 would give 390 and is held at 350, 559
    // gives 349, just under the limit, and 200 would give -10 and becomes 0.
    const Case cases[] = {{640, 480, 270},   {800, 600, 350}, {1280, 720, 350},
                          {1920, 1080, 350}, {400, 200, 0},   {641, 559, 349}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        LayoutDialogs(c.w, c.h);
        // Integer division: a width of 641 gives 320, and the options then start at 235.
        const int half = static_cast<int>(c.w) / 2;
        EXPECT_EQ(OptionsDialog.GetX(), half - 85);
        EXPECT_EQ(OptionsDialog.GetY(), c.optionsY);
        EXPECT_EQ(OptionsDialog.GetWidth(), 170);
        EXPECT_EQ(OptionsDialog.GetHeight(), 210);
        EXPECT_EQ(InstructionsDialog.GetX(), half - 175);
        EXPECT_EQ(InstructionsDialog.GetY(), 100);
        EXPECT_EQ(InstructionsDialog.GetWidth(), 350);
        EXPECT_EQ(InstructionsDialog.GetHeight(), 210);
        // The menu starts level with the instructions but is 50 wider, so it reaches further to
        // the right. Its place follows the bottom edge with no limit: a height of 200 puts it at
        // 140.
        EXPECT_EQ(MenuDialog.GetX(), half - 175);
        EXPECT_EQ(MenuDialog.GetY(), static_cast<int>(c.h) - 60);
        EXPECT_EQ(MenuDialog.GetWidth(), 400);
        EXPECT_EQ(MenuDialog.GetHeight(), 50);
    }
    // A resize of the window is a new back buffer, laid out again.
    FrameworkTestInjectWindowEvent(TestWindowEvent::Resize, 1280, 720);
    FrameworkTestRunFrames(2);
    EXPECT_EQ(OptionsDialog.GetX(), 640 - 85);
    EXPECT_EQ(OptionsDialog.GetY(), 350);
    EXPECT_EQ(MenuDialog.GetY(), 660);
}

TEST_F(DialogsTest, F1ShowsTheStoredSettingsWithoutEventsAndHidesThemAgain) {
    // Values an event would change: a flag of 2 would read back as 1, 0.575 as 0.57.
    InvertLeftX = 2;
    InvertRightY = 1;
    RightDeadZone = 0.575f;
    OptionsDialog.GetCheckBox(IDC_LEFT_Y_INVERT)->SetChecked(true);  // left from before
    Key(VK_F1);
    EXPECT_TRUE(OptionsVisible);
    EXPECT_EQ(CursorUsers, 1);
    EXPECT_TRUE(Shown(OptionsDialog));
    EXPECT_TRUE(Shown(InstructionsDialog));
    // A stored 2 shows as checked, so the box stands for any of the non-zero values tried here,
    // not just for 1.
    EXPECT_TRUE(OptionsDialog.GetCheckBox(IDC_LEFT_X_INVERT)->GetChecked());
    EXPECT_FALSE(OptionsDialog.GetCheckBox(IDC_LEFT_Y_INVERT)->GetChecked());
    EXPECT_FALSE(OptionsDialog.GetCheckBox(IDC_RIGHT_X_INVERT)->GetChecked());
    EXPECT_TRUE(OptionsDialog.GetCheckBox(IDC_RIGHT_Y_INVERT)->GetChecked());
    EXPECT_EQ(OptionsDialog.GetSlider(IDC_LEFT_DEADZONE)->GetValue(), 10);
    // 0.575 times 100 is about 57.5, and the fraction is dropped.
    EXPECT_EQ(OptionsDialog.GetSlider(IDC_RIGHT_DEADZONE)->GetValue(), 57);
    // Setting them raised no event: nothing was written back.
    EXPECT_EQ(InvertLeftX, 2);
    EXPECT_EQ(InvertLeftY, 0);
    // An exact comparison matters here: an event for position 10 would have stored 10 times 0.01
    // in single precision, which falls just below 0.1.
    EXPECT_EQ(LeftDeadZone, 0.1f);
    EXPECT_EQ(RightDeadZone, 0.575f);

    Key(VK_F1);
    EXPECT_FALSE(OptionsVisible);
    EXPECT_EQ(CursorUsers, 0);
    EXPECT_TRUE(Hidden(OptionsDialog));
    EXPECT_TRUE(Hidden(InstructionsDialog));
    // The game saw the key-ups only.
    EXPECT_EQ(game->keys, (std::vector<int>{-static_cast<int>(VK_F1), -static_cast<int>(VK_F1)}));
}

TEST_F(DialogsTest, AfterAClickOnTheCaptionBarF1HidesBothAndThenShowsBothOpen) {
    Key(VK_F1);
    // A point in the caption bar, away from the controls. The click folds the panel but leaves
    // OptionsVisible set.
    Click(POINT{OptionsDialog.GetX() + 60, OptionsDialog.GetY() + 10});
    EXPECT_TRUE(OptionsDialog.GetMinimized());
    EXPECT_TRUE(OptionsDialog.GetCaptionEnabled());
    // F1 goes by OptionsVisible and not by the state of the panels, so it hides the folded one
    // along with the other. Showing them again also unfolds it, so the two can't get out of step.
    Key(VK_F1);
    EXPECT_TRUE(Hidden(OptionsDialog));
    EXPECT_TRUE(Hidden(InstructionsDialog));
    Key(VK_F1);
    EXPECT_TRUE(Shown(OptionsDialog));
    EXPECT_TRUE(Shown(InstructionsDialog));
    EXPECT_TRUE(game->mouse.empty());
}

TEST_F(DialogsTest, ADeadZoneAboveOneShowsAsAFullSliderAndKeepsItsValue) {
    LeftDeadZone = 3.5f;
    Key(VK_F1);
    // 3.5 would be position 350 and is held at the end of the range. Opening raises no event, so
    // the stored value isn't cut down to match.
    EXPECT_EQ(OptionsDialog.GetSlider(IDC_LEFT_DEADZONE)->GetValue(), 100);
    EXPECT_EQ(LeftDeadZone, 3.5f);
}

TEST_F(DialogsTest, ASliderDragSetsTheDeadZoneInSinglePrecisionAndTenComesBackAsNine) {
    Key(VK_F1);
    DragSlider(IDC_LEFT_DEADZONE, 40);
    EXPECT_EQ(OptionsDialog.GetSlider(IDC_LEFT_DEADZONE)->GetValue(), 40);
    EXPECT_EQ(LeftDeadZone, 40.0f * 0.01f);
    DragSlider(IDC_LEFT_DEADZONE, 10);
    // In single precision 0.01 is slightly less than a hundredth, and the product rounds to about
    // 0.09999999. Times 100 that is just under 10, and dropping the fraction gives the 9 seen on
    // reopening.
    const float expected = 10.0f * 0.01f;
    EXPECT_EQ(LeftDeadZone, expected);
    EXPECT_LT(LeftDeadZone, 0.1f);
    EXPECT_EQ(RightDeadZone, 0.1f);  // the other slider untouched

    Key(VK_F1);
    Key(VK_F1);
    EXPECT_EQ(OptionsDialog.GetSlider(IDC_LEFT_DEADZONE)->GetValue(), 9);
    // Showing 9 doesn't store 9, so opening the options repeatedly can't make the setting creep
    // downwards.
    EXPECT_EQ(LeftDeadZone, expected);  // stays where the player put it

    // Both ends of the track can be reached; the left end stores exactly zero.
    DragSlider(IDC_RIGHT_DEADZONE, 0);
    EXPECT_EQ(RightDeadZone, 0.0f);
    DragSlider(IDC_RIGHT_DEADZONE, 100);
    EXPECT_EQ(RightDeadZone, 100.0f * 0.01f);
}

TEST_F(DialogsTest, AClickOnACheckBoxTogglesItsInversion) {
    struct Case {
        int id;
        std::uint8_t* flag;
    };
    // Pairs each box with its global, so a box wired to the wrong setting fails under its own id.
    const Case cases[] = {{IDC_LEFT_X_INVERT, &InvertLeftX},
                          {IDC_LEFT_Y_INVERT, &InvertLeftY},
                          {IDC_RIGHT_X_INVERT, &InvertRightX},
                          {IDC_RIGHT_Y_INVERT, &InvertRightY}};
    Key(VK_F1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Click(At(OptionsDialog, c.id));
        EXPECT_EQ(*c.flag, 1);
        // The label is part of the box.
        Click(At(OptionsDialog, c.id, 60));
        EXPECT_EQ(*c.flag, 0);
        // The third click leaves the flag at 1, so a hidden box that still reacted would show up
        // below as a 0.
        Click(At(OptionsDialog, c.id));
        EXPECT_EQ(*c.flag, 1);
    }
    EXPECT_TRUE(game->mouse.empty());
    // Hidden, the boxes take nothing, and the clicks go to the game.
    Key(VK_F1);
    Click(At(OptionsDialog, IDC_LEFT_X_INVERT));
    EXPECT_EQ(InvertLeftX, 1);
    EXPECT_EQ(game->mouse, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
}

TEST_F(DialogsTest, AMessageTakenByTheOptionsReachesNeitherTheMenuNorTheGame) {
    ShowMenuButtons(true);
    Key(VK_F1);
    // At 640 x 480 the left slider lies over the "TOGGLE SCORES" button: a point on both.
    const DialogSlider* slider = OptionsDialog.GetSlider(IDC_LEFT_DEADZONE);
    // The two rectangles have different origins. Each is moved to back-buffer pixels, then the
    // larger left and top and the smaller right and bottom give the overlap.
    RECT a = slider->GetRect(), b = MenuDialog.GetButton(IDC_TOGGLE_SCORES)->GetRect();
    const int ax = OptionsDialog.ControlOriginX(), ay = OptionsDialog.ControlOriginY();
    const int bx = MenuDialog.ControlOriginX(), by = MenuDialog.ControlOriginY();
    const RECT both{std::max(a.left + ax, b.left + bx), std::max(a.top + ay, b.top + by),
                    std::min(a.right + ax, b.right + bx), std::min(a.bottom + ay, b.bottom + by)};
    // Without a real overlap the click would prove nothing about which dialog comes first, so the
    // test ends here if the layout ever separates them.
    ASSERT_LT(both.left, both.right);
    ASSERT_LT(both.top, both.bottom);
    const POINT button{(both.left + both.right) / 2, (both.top + both.bottom) / 2};
    Click(button);
    EXPECT_EQ(ScoreView, 0);
    // The slider started at 10 and has moved, so it took the click that the button beneath it
    // didn't get.
    EXPECT_GT(slider->GetValue(), 10);
    EXPECT_TRUE(game->mouse.empty());

    // A click that no dialog takes reaches the game.
    Click(POINT{5, 5});
    EXPECT_EQ(game->mouse, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
    ShowMenuButtons(false);
}

TEST_F(DialogsTest, TheMenuButtonsReportOnlyWhileShown) {
    // The centres are taken while the menu is hidden and stay valid once it is shown, because
    // showing it doesn't move it.
    const POINT toggle = At(MenuDialog, IDC_TOGGLE_SCORES);
    const POINT submit = At(MenuDialog, IDC_SUBMIT_SCORE);
    Click(toggle);
    EXPECT_EQ(ScoreView, 0);
    // The hidden menu let both the press and the release through.
    EXPECT_EQ(game->mouse.size(), 2u);

    ShowMenuButtons(true);
    EXPECT_EQ(CursorUsers, 1);
    Click(toggle);
    EXPECT_EQ(ScoreView, 1);
    Click(toggle);
    EXPECT_EQ(ScoreView, 0);
    OnlineResultsReady = 1;
    Click(submit);  // the online exchange starts afresh; the view stays
    EXPECT_EQ(OnlineResultsReady, 0);
    EXPECT_EQ(ScoreView, 0);
    UpdateHighScoreClient(0.0f, GameTagQUAR, 0, 0, {}, 0, 1);  // called off before it begins
    // Pressed on one button, released on the other: no click at all.
    FrameworkTestInjectMouseButton(1, true, toggle.x, toggle.y);
    FrameworkTestInjectMouseButton(1, false, submit.x, submit.y);
    FrameworkTestRunFrames(1);
    EXPECT_EQ(ScoreView, 0);
    EXPECT_EQ(game->mouse.size(), 2u);

    ShowMenuButtons(false);
    EXPECT_EQ(CursorUsers, 0);
    Click(toggle);
    EXPECT_EQ(ScoreView, 0);
    // Two more entries, from the click after the buttons were hidden again.
    EXPECT_EQ(game->mouse.size(), 4u);
}

TEST_F(DialogsTest, CursorUsersStayPairedAndShowTheCursorInFullScreen) {
    ASSERT_EQ(FrameworkToggleFullScreen(), S_OK);
    IDirect3DDevice9* device = FrameworkGetDevice();
    // ShowCursor returns the previous state, and that is the only way it is read here: the cursor
    // is switched on, the answer noted and the old state put back at once.
    auto cursorShown = [&] {
        const BOOL shown = device->ShowCursor(TRUE);
        device->ShowCursor(shown);
        return shown != FALSE;
    };
    FrameworkTestRunFrames(1);
    EXPECT_FALSE(cursorShown());
    ShowMenuButtons(true);
    FrameworkTestRunFrames(1);
    EXPECT_TRUE(cursorShown());
    Key(VK_F1);
    EXPECT_EQ(CursorUsers, 2);
    // The menu gives up its share but the options still hold theirs, so the cursor stays. It
    // disappears only when the count reaches 0, which is why each show needs exactly one matching
    // hide.
    ShowMenuButtons(false);  // a game starts with the options shown
    EXPECT_EQ(CursorUsers, 1);
    FrameworkTestRunFrames(1);
    EXPECT_TRUE(cursorShown());
    Key(VK_F1);
    EXPECT_EQ(CursorUsers, 0);
    EXPECT_FALSE(cursorShown());
    // A held F1 flips on every repeat.
    FrameworkTestInjectKey(VK_F1, true);
    FrameworkTestInjectKey(VK_F1, true, true);
    FrameworkTestInjectKey(VK_F1, true, true);
    FrameworkTestInjectKey(VK_F1, false);
    FrameworkTestRunFrames(1);
    EXPECT_TRUE(OptionsVisible);
    EXPECT_EQ(CursorUsers, 1);
}

TEST_F(DialogsTest, PauseStandsTheGameStillAndItsKeyUpStillReachesTheGame) {
    FrameworkTestRunFrames(2);
    // Two frames have run, so the clock and the time have something to lose if pausing were to
    // reset them.
    const float clockBefore = game->clock;
    const double timeBefore = FrameworkGetTime();
    Key(VK_PAUSE);
    EXPECT_TRUE(FrameworkIsTimePaused());
    game->ticks.clear();
    FrameworkTestRunFrames(5);
    // A paused game is still ticked once a frame, with zero elapsed time, so code in Tick must
    // cope with a step of 0.
    EXPECT_EQ(game->ticks, std::vector<float>(5, 0.0f));
    // The key is handled before its frame, which stands already.
    EXPECT_EQ(FrameworkGetTime(), timeBefore);
    EXPECT_EQ(game->clock, clockBefore);
    Key(VK_PAUSE);
    EXPECT_FALSE(FrameworkIsTimePaused());
    game->ticks.clear();
    FrameworkTestRunFrames(2);
    // The first step after the pause is an ordinary one; the time spent paused isn't made up.
    EXPECT_EQ(game->ticks, std::vector<float>(2, 1.0f / 60.0f));
    EXPECT_EQ(game->keys,
              (std::vector<int>{-static_cast<int>(VK_PAUSE), -static_cast<int>(VK_PAUSE)}));
}

TEST_F(DialogsTest, F2OpensTheSettingsDialogWhichSwitchesToFullScreenAndBack) {
    Key(VK_F1);
    Key(VK_F2);
    ASSERT_TRUE(FrameworkGetShowSettingsDialog());
    // While it is shown, keys reach neither the keyboard callback nor the game, and the game's
    // frames stand.
    game->keys.clear();
    game->ticks.clear();
    Key(VK_F1);
    Key('W');
    Key(VK_F2);
    EXPECT_TRUE(FrameworkGetShowSettingsDialog());
    // F1 would have hidden the options had it reached the keyboard callback.
    EXPECT_TRUE(OptionsVisible);
    EXPECT_TRUE(game->keys.empty());
    EXPECT_TRUE(game->ticks.empty());

    // Cleared so that the lists below hold this one switch: a single loss followed by a single
    // reset, seen alike by the device hook and the game.
    deviceEvents.clear();
    game->deviceCalls.clear();
    Click(SettingsDialogControlCentre(IDC_SETTINGS_FULLSCREEN));
    Click(SettingsDialogControlCentre(IDC_SETTINGS_OK));
    EXPECT_FALSE(FrameworkGetShowSettingsDialog());
    EXPECT_FALSE(FrameworkIsWindowed());
    EXPECT_EQ(deviceEvents, (std::vector<std::string>{"DeviceLost", "DeviceReset"}));
    EXPECT_EQ(game->deviceCalls, (std::vector<std::string>{"LostDeviceAll", "ResetDeviceAll"}));
    const D3DSURFACE_DESC* bb = FrameworkGetBackBufferDesc();
    EXPECT_GT(bb->Width, 640u);
    EXPECT_EQ(OptionsDialog.GetX(), static_cast<int>(bb->Width) / 2 - 85);
    // The same rule as in the layout test, worked out from the real screen height, which isn't
    // known in advance.
    EXPECT_EQ(OptionsDialog.GetY(), std::min(350, static_cast<int>(bb->Height) - 210));
    EXPECT_EQ(MenuDialog.GetY(), static_cast<int>(bb->Height) - 60);
    FrameworkTestRunFrames(1);
    EXPECT_FALSE(game->ticks.empty());

    // And back to the window it was.
    Key(VK_F2);
    ASSERT_TRUE(FrameworkGetShowSettingsDialog());
    deviceEvents.clear();
    Click(SettingsDialogControlCentre(IDC_SETTINGS_FULLSCREEN));
    Click(SettingsDialogControlCentre(IDC_SETTINGS_OK));
    EXPECT_TRUE(FrameworkIsWindowed());
    EXPECT_EQ(deviceEvents, (std::vector<std::string>{"DeviceLost", "DeviceReset"}));
    // The pointer fetched in full screen now describes the window again, so it refers to the
    // framework's current description and not to a copy taken then.
    EXPECT_EQ(bb->Width, 640u);
    EXPECT_EQ(bb->Height, 480u);
    EXPECT_EQ(OptionsDialog.GetY(), 270);
    EXPECT_EQ(MenuDialog.GetY(), 420);

    // Cancel changes nothing.
    Key(VK_F2);
    deviceEvents.clear();
    // The box is ticked and then abandoned: no loss and no reset may follow.
    Click(SettingsDialogControlCentre(IDC_SETTINGS_FULLSCREEN));
    Click(SettingsDialogControlCentre(IDC_SETTINGS_CANCEL));
    EXPECT_FALSE(FrameworkGetShowSettingsDialog());
    EXPECT_TRUE(FrameworkIsWindowed());
    EXPECT_TRUE(deviceEvents.empty());
}

// Screenshots of the options and instructions over the game, for a person to look at; the test
// checks only that the panels and their text were drawn where they belong.
TEST_F(DialogsTest, TheOptionsAndInstructionsAreDrawnOverTheGame) {
    const std::filesystem::path folder = std::filesystem::path(QUAR_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    ShowMenuButtons(true);
    InvertLeftY = 1;
    Key(VK_F1);
    for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1280, 720}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // Starts from the current settings and alters the size alone, so the change goes through a
        // reset that lays out the dialogs again.
        DeviceSettings settings = FrameworkGetDeviceSettings();
        settings.pp.BackBufferWidth = static_cast<UINT>(w);
        settings.pp.BackBufferHeight = static_cast<UINT>(h);
        ASSERT_EQ(FrameworkChangeDevice(settings), S_OK);
        FrameworkTestRunFrames(2);
        Image image;
        ASSERT_TRUE(FrameworkTestCaptureBackBuffer(image));
        ASSERT_EQ(image.width, w);
        const std::string name = "options_" + std::to_string(w) + "x" + std::to_string(h) + ".png";
        EXPECT_TRUE(SaveImagePNG(image, (folder / name).string()));

        // Rows are stored one after another from the top, and the mask drops alpha so that colours
        // compare as plain RGB.
        auto pixel = [&](int x, int y) {
            return image.pixels[static_cast<std::size_t>(y) * image.width + x] & 0xFFFFFFu;
        };
        // The translucent blue of the panels just inside the instructions' lower right corner,
        // black beside it.
        const int ix = InstructionsDialog.GetX() + InstructionsDialog.GetWidth() - 3;
        // At 640 x 480 this point is at 492, 307. The options overlap the lower part of the
        // instructions there but end at 405, so only one panel covers the pixel.
        const int iy = InstructionsDialog.GetY() + InstructionsDialog.GetHeight() - 3;
        // Blue of 0xFF at about half strength over black comes to around 0x80, and red of 0x20 to
        // around 0x10. The limits leave room for rounding in the blend.
        EXPECT_GT(pixel(ix, iy) & 0xFF, 0x60u);
        EXPECT_LT((pixel(ix, iy) >> 16) & 0xFF, 0x30u);
        // Three pixels beyond the panel's right edge, where the noting game has drawn nothing.
        EXPECT_EQ(pixel(ix + 6, iy), 0u);
        // White text on the instructions' first line.
        int white = 0;
        const int top = InstructionsDialog.ControlOriginY() + 10;
        for (int y = top; y < top + 20; ++y)
            for (int x = InstructionsDialog.GetX(); x < InstructionsDialog.GetX() + 350; ++x)
                if (pixel(x, y) == 0xFFFFFFu) ++white;
        // Only pure white counts, so softened glyph edges are left out. The threshold asks for
        // readable amounts of text without depending on the exact font.
        EXPECT_GT(white, 50);
    }
    ShowMenuButtons(false);
}

}  // namespace
