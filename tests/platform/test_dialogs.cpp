// The framework's retained dialogs and its device-settings dialog: what the player's mouse
// changes and reports, what code changes without a report, hit testing in back-buffer pixels,
// the drawing, and the settings dialog's hold on keys, messages and frames.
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

namespace {

struct Event {
    UINT event;
    int id;
    bool operator==(const Event&) const = default;
};
std::vector<Event> events;
void Record(UINT event, int id, DialogControl* control) {
    EXPECT_EQ(control->GetID(), id);
    events.push_back({event, id});
}

LPARAM Pos(int x, int y) {
    return MAKELPARAM(x, y);
}

// A dialog with one control of each kind, offered messages directly.
class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        events.clear();
        dialog.SetCallback(Record);
        dialog.SetLocation(100, 50);
        dialog.SetSize(200, 150);
        dialog.SetCaptionHeight(20);
        dialog.EnableCaption(true);
        ASSERT_EQ(dialog.AddStatic(1, L"LABEL", 10, 0, 100, 20), S_OK);
        ASSERT_EQ(dialog.AddButton(2, L"PRESS", 10, 25, 80, 20), S_OK);
        ASSERT_EQ(dialog.AddCheckBox(3, L"CHECK", 10, 50, 150, 20), S_OK);
        // 0..10 over a travel of 140 pixels: one step every 14.
        ASSERT_EQ(dialog.AddSlider(4, 10, 75, 150, 20, 0, 10, 0), S_OK);
    }
    // Back-buffer pixels of a point inside the dialog's control area.
    POINT P(int x, int y) const {
        return POINT{dialog.ControlOriginX() + x, dialog.ControlOriginY() + y};
    }
    bool Send(UINT message, POINT p, WPARAM buttons = 0) {
        return dialog.MsgProc(nullptr, message, buttons, Pos(p.x, p.y));
    }
    bool Click(POINT p) {
        const bool down = Send(WM_LBUTTONDOWN, p, MK_LBUTTON);
        const bool up = Send(WM_LBUTTONUP, p);
        EXPECT_EQ(down, up);
        return down;
    }
    Dialog dialog;
};

TEST_F(DialogTest, ACheckBoxClickFlipsItAndReportsOnceWhileCodeReportsNothing) {
    DialogCheckBox* box = dialog.GetCheckBox(3);
    EXPECT_TRUE(Click(P(12, 60)));
    EXPECT_TRUE(box->GetChecked());
    EXPECT_TRUE(Click(P(140, 60)));  // on its label
    EXPECT_FALSE(box->GetChecked());
    EXPECT_EQ(events,
              (std::vector<Event>{{EVENT_CHECKBOX_CHANGED, 3}, {EVENT_CHECKBOX_CHANGED, 3}}));
    events.clear();
    box->SetChecked(true);
    box->SetChecked(false);
    dialog.GetSlider(4)->SetValue(7);
    dialog.GetSlider(4)->SetRange(0, 5);
    EXPECT_TRUE(events.empty());
}

TEST_F(DialogTest, AButtonReportsOnlyAPressAndAReleaseBothOnIt) {
    struct Case {
        POINT down, up;
        bool clicked;
    };
    const Case cases[] = {
        {P(20, 30), P(80, 40), true},
        {P(20, 30), P(120, 30), false},  // released beside it
        {P(120, 30), P(20, 30), false},  // pressed beside it
    };
    for (const Case& c : cases) {
        events.clear();
        Send(WM_LBUTTONDOWN, c.down, MK_LBUTTON);
        Send(WM_LBUTTONUP, c.up);
        EXPECT_EQ(events.size(), c.clicked ? 1u : 0u);
        if (c.clicked) {
            EXPECT_EQ(events[0], (Event{EVENT_BUTTON_CLICKED, 2}));
        }
        EXPECT_FALSE(dialog.GetButton(2)->IsPressed());
    }
    // A disabled button takes nothing.
    dialog.GetButton(2)->SetEnabled(false);
    events.clear();
    EXPECT_FALSE(Click(P(20, 30)));
    EXPECT_TRUE(events.empty());
}

TEST_F(DialogTest, ASliderDragReportsEveryChangeOfValueAndNothingElse) {
    DialogSlider* slider = dialog.GetSlider(4);
    const int y = 85;
    std::vector<int> values;
    // Pressed on the thumb where it stands: no change, no event.
    EXPECT_TRUE(Send(WM_LBUTTONDOWN, P(slider->ThumbCentre(0), y), MK_LBUTTON));
    EXPECT_TRUE(events.empty());
    for (int x = slider->ThumbCentre(0); x <= 400; ++x) {
        const std::size_t before = events.size();
        EXPECT_TRUE(Send(WM_MOUSEMOVE, P(x, y), MK_LBUTTON));  // far off it, too
        if (events.size() > before) values.push_back(slider->GetValue());
    }
    // Back to the start, off the slider's height.
    for (int x = 400; x >= -50; --x) {
        const std::size_t before = events.size();
        Send(WM_MOUSEMOVE, P(x, y + 60), MK_LBUTTON);
        if (events.size() > before) values.push_back(slider->GetValue());
    }
    EXPECT_TRUE(Send(WM_LBUTTONUP, P(-50, y + 60)));
    EXPECT_FALSE(slider->IsPressed());
    EXPECT_EQ(values,
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    for (const Event& e : events) EXPECT_EQ(e, (Event{EVENT_SLIDER_VALUE_CHANGED, 4}));

    // Released, moves no longer reach it.
    events.clear();
    EXPECT_FALSE(Send(WM_MOUSEMOVE, P(slider->ThumbCentre(5), y), MK_LBUTTON));
    EXPECT_EQ(slider->GetValue(), 0);
    // A press on the track jumps to the value there.
    EXPECT_TRUE(Click(P(slider->ThumbCentre(6), y)));
    EXPECT_EQ(slider->GetValue(), 6);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(DialogTest, CodeKeepsTheSliderWithinItsRange) {
    DialogSlider* slider = dialog.GetSlider(4);
    struct Case {
        int set, expected;
    };
    for (const Case c : {Case{-5, 0}, Case{11, 10}, Case{1000000, 10}, Case{7, 7}}) {
        slider->SetValue(c.set);
        EXPECT_EQ(slider->GetValue(), c.expected);
    }
    slider->SetRange(0, 5);
    EXPECT_EQ(slider->GetValue(), 5);
    slider->SetRange(8, 3);  // upside down: a single value
    int min, max;
    slider->GetRange(min, max);
    EXPECT_EQ(min, 8);
    EXPECT_EQ(max, 8);
    EXPECT_EQ(slider->GetValue(), 8);
    EXPECT_TRUE(events.empty());
}

TEST_F(DialogTest, TheCaptionBarMinimisesAndOpensAndAHiddenDialogTakesNothing) {
    const POINT bar{dialog.GetX() + 50, dialog.GetY() + 10};
    EXPECT_EQ(dialog.ControlOriginY(), dialog.GetY() + 20);
    EXPECT_TRUE(Click(bar));
    EXPECT_TRUE(dialog.GetMinimized());
    // Minimised to its bar: the controls take nothing, the bar still does.
    EXPECT_FALSE(Click(P(12, 60)));
    EXPECT_FALSE(dialog.GetCheckBox(3)->GetChecked());
    // Pressed on the bar, released off it: no change, though the press was the dialog's.
    EXPECT_TRUE(Send(WM_LBUTTONDOWN, bar, MK_LBUTTON));
    EXPECT_TRUE(Send(WM_LBUTTONUP, P(12, 60)));
    EXPECT_TRUE(dialog.GetMinimized());
    EXPECT_TRUE(Click(bar));
    EXPECT_FALSE(dialog.GetMinimized());
    EXPECT_TRUE(Click(P(12, 60)));

    // Caption off and minimised: hidden.
    dialog.EnableCaption(false);
    dialog.SetMinimized(true);
    EXPECT_TRUE(dialog.IsHidden());
    for (UINT m : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE, WM_RBUTTONDOWN})
        EXPECT_FALSE(Send(m, P(12, 60)));
    EXPECT_FALSE(Send(WM_LBUTTONDOWN, POINT{dialog.GetX() + 50, dialog.GetY() + 5}));
    // Caption off and open (a bar of buttons): the controls start at the top.
    dialog.SetMinimized(false);
    EXPECT_EQ(dialog.ControlOriginY(), dialog.GetY());
    EXPECT_TRUE(Click(P(20, 30)));
    EXPECT_EQ(events.back(), (Event{EVENT_BUTTON_CLICKED, 2}));
}

TEST_F(DialogTest, OnlyPressesOnControlsAreTakenAndAPressHoldsTheMouseUntilItEnds) {
    EXPECT_FALSE(Send(WM_MOUSEMOVE, P(20, 30)));    // hovering over a button
    EXPECT_FALSE(Click(P(180, 120)));               // the background
    EXPECT_FALSE(Click(P(20, 5)));                  // a static text
    EXPECT_FALSE(Send(WM_RBUTTONDOWN, P(20, 30)));  // another button of the mouse
    EXPECT_FALSE(dialog.MsgProc(nullptr, WM_KEYDOWN, VK_SPACE, 0));
    EXPECT_FALSE(dialog.MsgProc(nullptr, WM_CHAR, 'x', 0));
    EXPECT_TRUE(Send(WM_LBUTTONDOWN, P(20, 30), MK_LBUTTON));
    EXPECT_TRUE(Send(WM_MOUSEMOVE, POINT{0, 0}, MK_LBUTTON));
    EXPECT_TRUE(Send(WM_LBUTTONUP, P(20, 30)));
    EXPECT_EQ(events.size(), 1u);
    // Hiding the dialog in the middle of a press ends it without a click.
    EXPECT_TRUE(Send(WM_LBUTTONDOWN, P(20, 30), MK_LBUTTON));
    dialog.SetMinimized(true);
    dialog.SetMinimized(false);
    EXPECT_FALSE(dialog.GetButton(2)->IsPressed());
    EXPECT_FALSE(Send(WM_LBUTTONUP, P(180, 120)));
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(DialogTest, TextsAreKeptWholeWhateverTheirLength) {
    const std::wstring longText(100000, L'W');
    dialog.GetStatic(1)->SetText(longText.c_str());
    dialog.GetButton(2)->SetText((longText + L"B").c_str());
    dialog.SetCaptionText((longText + L"C").c_str());
    ASSERT_EQ(dialog.AddCheckBox(5, longText.c_str(), 0, 0, 10, 10), S_OK);
    EXPECT_EQ(dialog.GetStatic(1)->GetText(), longText);
    EXPECT_EQ(dialog.GetButton(2)->GetText(), longText + L"B");
    EXPECT_EQ(dialog.GetCaptionText(), longText + L"C");
    EXPECT_EQ(dialog.GetCheckBox(5)->GetText(), longText);
    dialog.GetStatic(1)->SetText(nullptr);
    EXPECT_STREQ(dialog.GetStatic(1)->GetText(), L"");
}

TEST_F(DialogTest, ControlsAreFoundByIdAndKindAndIdsAreUnique) {
    EXPECT_EQ(dialog.AddButton(3, L"AGAIN", 0, 0, 10, 10), E_INVALIDARG);
    DialogSlider* made = nullptr;
    EXPECT_EQ(dialog.AddSlider(9, 0, 0, 10, 10, 0, 5, 2, &made), S_OK);
    EXPECT_EQ(dialog.GetSlider(9), made);
    EXPECT_EQ(dialog.GetControl(3)->GetType(), DialogControlType::CheckBox);
    EXPECT_EQ(dialog.GetButton(3), nullptr);  // a check box, not a button
    EXPECT_EQ(dialog.GetSlider(1), nullptr);
    EXPECT_EQ(dialog.GetControl(42), nullptr);
    dialog.RemoveAllControls();
    EXPECT_EQ(dialog.ControlCount(), 0u);
    EXPECT_FALSE(Click(P(20, 30)));
}

// ---------------------------------------------------------------------------------------------
// Through the window

Dialog* windowDialog = nullptr;
std::vector<UINT> keysSeen;
int framesMoved = 0;
std::vector<std::string> deviceSteps;

LRESULT OfferToDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool* noFurther) {
    *noFurther = windowDialog && windowDialog->MsgProc(window, message, wParam, lParam);
    return 0;
}
void NoteKey(UINT key, bool down, bool) {
    if (down) keysSeen.push_back(key);
}
void CountFrame(IDirect3DDevice9*, double, float) {
    ++framesMoved;
}
void DrawDialog(IDirect3DDevice9* device, double, float elapsed) {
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
        ASSERT_EQ(FrameworkInit(false, false, false), S_OK);
        ASSERT_EQ(FrameworkCreateWindow(L"Dialogs"), S_OK);
        ASSERT_EQ(FrameworkCreateDevice(D3DADAPTER_DEFAULT, true, 640, 480, nullptr, nullptr),
                  S_OK);
        FrameworkTestSetFixedFrameTime(1.0f / 60.0f);
        FrameworkTestSetDeviceHook([](const char* e) { deviceSteps.push_back(e); });
    }
    void TearDown() override {
        windowDialog = nullptr;
        FrameworkTestClearHooks();
        FrameworkShutdown();
    }
    // In the lower right corner of whatever the back buffer is.
    void PlaceBottomRight() {
        const D3DSURFACE_DESC* bb = FrameworkGetBackBufferDesc();
        dialog.SetLocation(static_cast<int>(bb->Width) - 180, static_cast<int>(bb->Height) - 130);
    }
    static void Click(POINT p) {
        FrameworkTestInjectMouseButton(1, true, p.x, p.y);
        FrameworkTestInjectMouseButton(1, false, p.x, p.y);
        FrameworkTestRunFrames(1);
    }
    static void Key(UINT vk) {
        FrameworkTestInjectKey(vk, true);
        FrameworkTestInjectKey(vk, false);
        FrameworkTestRunFrames(1);
    }
    POINT Centre(int id) const {
        const RECT r = dialog.GetControl(id)->GetRect();
        return POINT{dialog.ControlOriginX() + (r.left + r.right) / 2,
                     dialog.ControlOriginY() + (r.top + r.bottom) / 2};
    }
    static std::uint32_t Pixel(const Image& image, int x, int y) {
        return image.pixels[static_cast<std::size_t>(y) * image.width + x] & 0xFFFFFFu;
    }
    Dialog dialog;
};

TEST_F(DialogWindowTest, HitsAreTestedInBackBufferPixelsInAWindowAndInFullScreen) {
    for (bool fullScreen : {false, true}) {
        SCOPED_TRACE(fullScreen ? "full screen" : "window");
        if (fullScreen) {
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
        Click(POINT{dialog.ControlOriginX() + r.right, Centre(2).y});
        EXPECT_EQ(events.size(), 2u);
    }
}

TEST_F(DialogWindowTest, ItDrawsItsBackgroundBarAndControlsOnlyWhereItIs) {
    dialog.SetLocation(200, 100);
    FrameworkTestRunFrames(1);
    Image open;
    ASSERT_TRUE(FrameworkTestCaptureBackBuffer(open));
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
    EXPECT_EQ(Pixel(bar, 200 + 165, 100 + 10), Pixel(open, 200 + 165, 100 + 10));
    dialog.EnableCaption(false);
    FrameworkTestRunFrames(1);
    Image none;
    ASSERT_TRUE(FrameworkTestCaptureBackBuffer(none));
    for (auto p : none.pixels) ASSERT_EQ(p & 0xFFFFFFu, 0u);
}

// ---------------------------------------------------------------------------------------------
// The device-settings dialog

TEST_F(DialogWindowTest, TheSettingsDialogTakesEveryKeyAndMessageAndStandsTheFrames) {
    PlaceBottomRight();
    FrameworkTestRunFrames(1);
    framesMoved = 0;
    FrameworkSetShowSettingsDialog(true);
    Key('W');
    Key(VK_F2);
    Click(Centre(2));
    FrameworkTestRunFrames(3);
    EXPECT_TRUE(keysSeen.empty());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(framesMoved, 0);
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
    EXPECT_EQ(framesMoved, 1);
    Key('W');
    EXPECT_EQ(keysSeen, std::vector<UINT>{'W'});
}

TEST_F(DialogWindowTest, TheSettingsDialogOpensOnTheDeviceAsItIsAndAppliesOnlyWhatChanged) {
    FrameworkSetShowSettingsDialog(true);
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
    EXPECT_EQ(deviceSteps, (std::vector<std::string>{"DeviceLost", "DeviceReset"}));
    EXPECT_TRUE(FrameworkIsWindowed());
    EXPECT_EQ(FrameworkGetBackBufferDesc()->Width, 800u);
    EXPECT_EQ(FrameworkGetBackBufferDesc()->Height, 600u);
    EXPECT_NE(FrameworkGetDeviceSettings().pp.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);

    // Full screen takes the desktop's size, and the resolution arrows rest.
    FrameworkSetShowSettingsDialog(true);
    Click(SettingsDialogControlCentre(IDC_SETTINGS_FULLSCREEN));
    EXPECT_FALSE(d.GetButton(IDC_SETTINGS_RESOLUTION_UP)->GetEnabled());
    EXPECT_NE(std::wstring(d.GetStatic(IDC_SETTINGS_RESOLUTION)->GetText()).find(L"desktop"),
              std::wstring::npos);
    deviceSteps.clear();
    Click(SettingsDialogControlCentre(IDC_SETTINGS_OK));
    EXPECT_FALSE(FrameworkIsWindowed());
    EXPECT_EQ(deviceSteps, (std::vector<std::string>{"DeviceLost", "DeviceReset"}));
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);

    // Back to the window of before.
    FrameworkSetShowSettingsDialog(true);
    EXPECT_TRUE(d.GetCheckBox(IDC_SETTINGS_FULLSCREEN)->GetChecked());
    Click(SettingsDialogControlCentre(IDC_SETTINGS_FULLSCREEN));
    EXPECT_STREQ(d.GetStatic(IDC_SETTINGS_RESOLUTION)->GetText(), L"800 x 600");
    Click(SettingsDialogControlCentre(IDC_SETTINGS_OK));
    EXPECT_TRUE(FrameworkIsWindowed());
    EXPECT_EQ(FrameworkGetBackBufferDesc()->Width, 800u);
    EXPECT_EQ(FrameworkGetBackBufferDesc()->Height, 600u);
}

}  // namespace
