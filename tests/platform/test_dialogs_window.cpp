// The framework's dialogs through the window: hit testing in back-buffer pixels, the drawing,
// and the device-settings dialog's hold on keys, messages and frames.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/framework/dialog.h"
#include "platform/framework/framework.h"
#include "platform/framework/settings_dialog.h"
#include "platform/framework/testing.h"
#include "tests/platform/dialog_events.h"
#include "tests/support/test_window.h"

namespace {

// The fixture sends a real test window's messages, keys and frames through plain callbacks, which
// have no object to work on and so share file-level state: the dialog under test and the records
// of what arrived. The tests inject input, run a frame, then compare those records or the pixels
// of the captured back buffer. The first tests use the fixture's own dialog, the later ones open
// the settings dialog over it. The records outlive a test, so each set-up empties them.
Dialog* windowDialog = nullptr;
std::vector<UINT> keysSeen;
int framesMoved = 0;
std::vector<std::string> deviceSteps;

// The flag is written on every call, and is false when there is no dialog, so a message is claimed
// only when the dialog took it.
LRESULT OfferToDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool* noFurther) {
    *noFurther = windowDialog && windowDialog->MsgProc(window, message, wParam, lParam);
    return 0;
}
// Releases are skipped, so one injected press and release leaves a single entry.
void NoteKey(UINT key, bool down, bool) {
    if (down) keysSeen.push_back(key);
}
void CountFrame(IDirect3DDevice9*, double, float) {
    ++framesMoved;
}
void DrawDialog(IDirect3DDevice9* device, double, float elapsed) {
    // Clearing to black is what lets the tests read a pixel of 0 as "nothing was drawn here".
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    if (FAILED(device->BeginScene())) return;
    if (windowDialog) windowDialog->OnRender(elapsed);
    device->EndScene();
}

class DialogWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        events.clear();
        keysSeen.clear();
        deviceSteps.clear();
        framesMoved = 0;
        dialog.SetCallback(Record);
        dialog.EnableCaption(true);
        dialog.SetCaptionText(L"PANEL");
        dialog.SetCaptionHeight(20);
        dialog.SetBackgroundColors(0xFF00FF00);
        dialog.SetSize(170, 120);
        ASSERT_EQ(dialog.AddCheckBox(1, L"A CHECK BOX", 10, 10, 150, 20), S_OK);
        ASSERT_EQ(dialog.AddButton(2, L"A BUTTON", 10, 40, 150, 20), S_OK);
        windowDialog = &dialog;
        FrameworkSetCallbackMsgProc(OfferToDialog);
        FrameworkSetCallbackKeyboard(NoteKey);
        FrameworkSetCallbackFrameMove(CountFrame);
        FrameworkSetCallbackFrameRender(DrawDialog);
        // A fatal failure inside a helper only leaves the helper; this wrapper makes it end the
        // set-up as well.
        ASSERT_NO_FATAL_FAILURE(OpenTestWindow(L"Dialogs", 640, 480));
        FrameworkTestSetFixedFrameTime(1.0f / 60.0f);
        // Hooked in after the window is open, so the steps of opening it are not recorded and a
        // test starts with an empty list.
        FrameworkTestSetDeviceHook([](const char* e) { deviceSteps.push_back(e); });
    }
    // The pointer goes first, so that a message or frame during shutdown finds no dialog.
    void TearDown() override {
        windowDialog = nullptr;
        FrameworkTestClearHooks();
        FrameworkShutdown();
    }
    // In the lower right corner of whatever the back buffer is.
    void PlaceBottomRight() {
        // Read anew at each call, because the size changes with full screen. At 640 x 480 the
        // dialog lands at 460, 350, and its 170 x 120 leave a margin of 10 pixels on the right and
        // below.
        const D3DSURFACE_DESC* bb = FrameworkGetBackBufferDesc();
        dialog.SetLocation(static_cast<int>(bb->Width) - 180, static_cast<int>(bb->Height) - 130);
    }
    static void Click(POINT p) {
        FrameworkTestInjectMouseButton(1, true, p.x, p.y);
        FrameworkTestInjectMouseButton(1, false, p.x, p.y);
        FrameworkTestRunFrames(1);
    }
    // Press and release go in before the one frame that follows, so a key costs exactly one frame;
    // the counts of moved frames below rely on it.
    static void Key(UINT vk) {
        FrameworkTestInjectKey(vk, true);
        FrameworkTestInjectKey(vk, false);
        FrameworkTestRunFrames(1);
    }
    // Control rectangles are relative to the control origin, which is added here. The button at
    // 10, 40 of 150 x 20 has its centre at 85, 50 from that origin.
    POINT Centre(int id) const {
        const RECT r = dialog.GetControl(id)->GetRect();
        return POINT{dialog.ControlOriginX() + (r.left + r.right) / 2,
                     dialog.ControlOriginY() + (r.top + r.bottom) / 2};
    }
    // The mask drops the top byte, so colours compare without alpha. The point must lie inside the
    // image.
    static std::uint32_t Pixel(const Image& image, int x, int y) {
        return image.pixels[static_cast<std::size_t>(y) * image.width + x] & 0xFFFFFFu;
    }
    Dialog dialog;
};

TEST_F(DialogWindowTest, HitsAreTestedInBackBufferPixelsInAWindowAndInFullScreen) {
    for (bool fullScreen : {false, true}) {
        SCOPED_TRACE(fullScreen ? "full screen" : "window");
        if (fullScreen) {
            // The window of the first pass is still open, so a single toggle leads to full screen.
            ASSERT_EQ(FrameworkToggleFullScreen(), S_OK);
        }
        EXPECT_EQ(FrameworkIsWindowed(), !fullScreen);
        PlaceBottomRight();
        events.clear();
        Click(Centre(2));
        Click(Centre(1));
        EXPECT_EQ(events,
                  (std::vector<Event>{{EVENT_BUTTON_CLICKED, 2}, {EVENT_CHECKBOX_CHANGED, 1}}));
        // Just beside the button: nothing.
        const RECT r = dialog.GetButton(2)->GetRect();
        // The right edge is the first column outside the rectangle, so this click misses by one
        // pixel.
        Click(POINT{dialog.ControlOriginX() + r.right, Centre(2).y});
        EXPECT_EQ(events.size(), 2u);
    }
}

TEST_F(DialogWindowTest, ItDrawsItsBackgroundBarAndControlsOnlyWhereItIs) {
    dialog.SetLocation(200, 100);
    FrameworkTestRunFrames(1);
    Image open;
    ASSERT_TRUE(FrameworkTestCaptureBackBuffer(open));
    // At 165, 115 the point is right of the controls, which end at 160, and below them, yet inside
    // the 170 x 120 dialog.
    EXPECT_EQ(Pixel(open, 200 + 165, 100 + 115), 0x00FF00u);  // the background
    EXPECT_EQ(Pixel(open, 200 + 171, 100 + 115), 0u);         // beside it
    EXPECT_EQ(Pixel(open, 200 + 165, 99), 0u);                // above the bar
    EXPECT_NE(Pixel(open, 200 + 165, 100 + 10), 0x00FF00u);   // the bar is its own colour
    // The check box's mark appears when it is checked.
    const POINT box{dialog.ControlOriginX() + 10 + 7, Centre(1).y};
    const std::uint32_t unchecked = Pixel(open, box.x, box.y);
    dialog.GetCheckBox(1)->SetChecked(true);
    FrameworkTestRunFrames(1);
    Image checked;
    ASSERT_TRUE(FrameworkTestCaptureBackBuffer(checked));
    EXPECT_NE(Pixel(checked, box.x, box.y), unchecked);
    // White text on the button.
    int white = 0;
    // These columns are the button's width, 200 + 10 up to 360. Two rows are sampled, and a column
    // counts once if either is white.
    for (int x = 210; x < 360; ++x)
        if (Pixel(checked, x, Centre(2).y) == 0xFFFFFFu ||
            Pixel(checked, x, Centre(2).y + 2) == 0xFFFFFFu)
            ++white;
    EXPECT_GT(white, 5);

    // Minimised to its bar, then hidden.
    dialog.SetMinimized(true);
    FrameworkTestRunFrames(1);
    Image bar;
    ASSERT_TRUE(FrameworkTestCaptureBackBuffer(bar));
    EXPECT_EQ(Pixel(bar, 200 + 165, 100 + 115), 0u);
    // The bar must look the same minimised as open, so the earlier capture serves as the
    // reference.
    EXPECT_EQ(Pixel(bar, 200 + 165, 100 + 10), Pixel(open, 200 + 165, 100 + 10));
    dialog.EnableCaption(false);
    FrameworkTestRunFrames(1);
    Image none;
    ASSERT_TRUE(FrameworkTestCaptureBackBuffer(none));
    // The assertion stops at the first wrong pixel instead of reporting each one.
    for (auto p : none.pixels) ASSERT_EQ(p & 0xFFFFFFu, 0u);
}

// ---------------------------------------------------------------------------------------------
// The device-settings dialog

TEST_F(DialogWindowTest, TheSettingsDialogTakesEveryKeyAndMessageAndStandsTheFrames) {
    PlaceBottomRight();
    FrameworkTestRunFrames(1);
    // Reset after the frame above, which moved and was counted.
    framesMoved = 0;
    FrameworkSetShowSettingsDialog(true);
    Key('W');
    Key(VK_F2);
    Click(Centre(2));
    // With the two keys and the click this makes six frames, none of which may reach the
    // frame-move callback.
    FrameworkTestRunFrames(3);
    EXPECT_TRUE(keysSeen.empty());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(framesMoved, 0);
    // SDL_QUERY asks for the cursor's state without changing it.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    // Its own drawing fills the frame.
    Image image;
    ASSERT_TRUE(FrameworkTestCaptureBackBuffer(image));
    const POINT ok = SettingsDialogControlCentre(IDC_SETTINGS_OK);
    EXPECT_NE(Pixel(image, ok.x, ok.y), 0u);
    const std::filesystem::path folder = std::filesystem::path(QUAR_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(SaveImagePNG(image, (folder / "settings_dialog.png").string()));
    // Escape is Cancel.
    Key(VK_ESCAPE);
    EXPECT_FALSE(FrameworkGetShowSettingsDialog());
    EXPECT_TRUE(deviceSteps.empty());
    // The one frame run by the Escape key already moves again, so the dialog closes before that
    // frame's move.
    EXPECT_EQ(framesMoved, 1);
    Key('W');
    // The list holds just this key: neither the earlier ones nor Escape itself were passed on
    // late.
    EXPECT_EQ(keysSeen, std::vector<UINT>{'W'});
}

TEST_F(DialogWindowTest, TheSettingsDialogOpensOnTheDeviceAsItIsAndAppliesOnlyWhatChanged) {
    FrameworkSetShowSettingsDialog(true);
    // The same reference is read through all four openings below.
    const Dialog& d = SettingsDialog();
    EXPECT_FALSE(d.GetCheckBox(IDC_SETTINGS_FULLSCREEN)->GetChecked());
    EXPECT_FALSE(d.GetCheckBox(IDC_SETTINGS_VSYNC)->GetChecked());  // windows start without
    EXPECT_STREQ(d.GetStatic(IDC_SETTINGS_RESOLUTION)->GetText(), L"640 x 480");
    EXPECT_FALSE(d.GetButton(IDC_SETTINGS_RESOLUTION_DOWN)->GetEnabled());
    // OK with nothing changed: no new device.
    Click(SettingsDialogControlCentre(IDC_SETTINGS_OK));
    EXPECT_FALSE(FrameworkGetShowSettingsDialog());
    EXPECT_TRUE(deviceSteps.empty());

    // A larger window with vertical sync.
    FrameworkSetShowSettingsDialog(true);
    Click(SettingsDialogControlCentre(IDC_SETTINGS_RESOLUTION_UP));
    EXPECT_STREQ(d.GetStatic(IDC_SETTINGS_RESOLUTION)->GetText(), L"800 x 600");
    Click(SettingsDialogControlCentre(IDC_SETTINGS_VSYNC));
    Key(VK_RETURN);  // Enter is OK
    EXPECT_FALSE(FrameworkGetShowSettingsDialog());
    // Size and vertical sync change together, yet the exact list allows one loss and one reset
    // only.
    EXPECT_EQ(deviceSteps, (std::vector<std::string>{"DeviceLost", "DeviceReset"}));
    EXPECT_TRUE(FrameworkIsWindowed());
    EXPECT_EQ(FrameworkGetBackBufferDesc()->Width, 800u);
    EXPECT_EQ(FrameworkGetBackBufferDesc()->Height, 600u);
    EXPECT_NE(FrameworkGetDeviceSettings().pp.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);

    // Full screen takes the desktop's size, and the resolution arrows rest.
    FrameworkSetShowSettingsDialog(true);
    Click(SettingsDialogControlCentre(IDC_SETTINGS_FULLSCREEN));
    EXPECT_FALSE(d.GetButton(IDC_SETTINGS_RESOLUTION_UP)->GetEnabled());
    // Only the word is looked for, so the rest of the text is free to differ.
    EXPECT_NE(std::wstring(d.GetStatic(IDC_SETTINGS_RESOLUTION)->GetText()).find(L"desktop"),
              std::wstring::npos);
    // Drops the pair left by the previous change, so that the next comparison sees this one alone.
    deviceSteps.clear();
    Click(SettingsDialogControlCentre(IDC_SETTINGS_OK));
    EXPECT_FALSE(FrameworkIsWindowed());
    EXPECT_EQ(deviceSteps, (std::vector<std::string>{"DeviceLost", "DeviceReset"}));
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);

    // Back to the window of before.
    FrameworkSetShowSettingsDialog(true);
    EXPECT_TRUE(d.GetCheckBox(IDC_SETTINGS_FULLSCREEN)->GetChecked());
    Click(SettingsDialogControlCentre(IDC_SETTINGS_FULLSCREEN));
    // The size returns as soon as the box is cleared, before OK, and it is the 800 x 600 applied
    // earlier, not the 640 x 480 of the start.
    EXPECT_STREQ(d.GetStatic(IDC_SETTINGS_RESOLUTION)->GetText(), L"800 x 600");
    Click(SettingsDialogControlCentre(IDC_SETTINGS_OK));
    EXPECT_TRUE(FrameworkIsWindowed());
    EXPECT_EQ(FrameworkGetBackBufferDesc()->Width, 800u);
    EXPECT_EQ(FrameworkGetBackBufferDesc()->Height, 600u);
}

}  // namespace
