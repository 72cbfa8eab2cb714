/*
 * Builds the three dialogs that lie over the game, places them for the size of the back buffer,
 * and carries settings between their controls and the game's variables. The dialogs start
 * minimized. F1 copies the stick settings into the controls before it shows them, and from then on
 * the event of a control writes its own setting back through OnGUIEvent. CursorUsers is shared by
 * F1 and ShowMenuButtons, each adding one on show and taking one on hide, and the frame callback
 * shows the full-screen cursor while it is not 0. Key presses with no use here go on to the
 * application.
 */
#include "game/dialogs.h"

#include <algorithm>

#include "game/hiscore.h"
#include "game/settings.h"
#include "object_model/application.h"
#include "online_scores/online_scores.h"
#include "platform/framework/framework.h"

Dialog OptionsDialog;
Dialog InstructionsDialog;
Dialog MenuDialog;

bool OptionsVisible = false;
std::int32_t CursorUsers = 0;

namespace {

constexpr D3DCOLOR kPanelColor = 0x802040FF;  // translucent blue
constexpr int kCaptionHeight = 20;

// y is the line's top inside the dialog. Lines are 15 apart, except for a gap of 30 that sets the
// three about the gamepad off from the rules of play.
struct InstructionLine {
    int id, y;
    const WCHAR* text;
};
constexpr InstructionLine kInstructions[] = {
    {1, 10, L"USE A GAMEPAD WITH 2 ANALOG STICKS"},
    {2, 25, L"USE THE LEFT STICK TO MOVE YOUR SHIP"},
    {3, 40, L"USE THE RIGHT STICK TO FIRE"},
    {4, 70, L"Drones will appear on the screen and approach"},
    {5, 85, L"your ship. Avoid colliding with the drones by"},
    {6, 100, L"moving away or shooting them. The game ends"},
    {7, 115, L"when all your ships are gone. Extra ships will"},
    {8, 130, L"be awarded every 1,000 kills."},
};

// An id with no check box behind it reads as unchecked.
bool CheckedBox(int id) {
    const DialogCheckBox* box = OptionsDialog.GetCheckBox(id);
    return box && box->GetChecked();
}

int SliderValue(int id) {
    const DialogSlider* slider = OptionsDialog.GetSlider(id);
    return slider ? slider->GetValue() : 0;
}

// Set by code, so no event follows.
void SetBox(int id, bool checked) {
    if (DialogCheckBox* box = OptionsDialog.GetCheckBox(id)) box->SetChecked(checked);
}

void SetSlider(int id, float deadZone) {
    // Truncated toward zero; the slider keeps the value within its range. What no int holds
    // (or no number at all) is brought within reach first.
    float value = deadZone * 100.0f;
    // Only NaN differs from itself, and it has to be caught before the clamp, which would let it
    // through. Converting NaN or a float beyond the range of int is undefined. A dead zone of
    // 0.255 becomes 25, and one of 1e10 is cut to 1,000,000, which the slider then brings down to
    // its top of 100.
    value = value == value ? std::clamp(value, -1.0e6f, 1.0e6f) : 0.0f;
    if (DialogSlider* slider = OptionsDialog.GetSlider(id))
        slider->SetValue(static_cast<int>(value));
}

// Caption and minimizing change together, so a hidden dialog has no caption either. Both dialogs
// go through here to stay in step.
void ShowOptionsPair(bool show) {
    for (Dialog* d : {&OptionsDialog, &InstructionsDialog}) {
        d->EnableCaption(show);
        d->SetMinimized(!show);
    }
}

}  // namespace

HRESULT InitApp() {
    // Built afresh, so that a second start in the same process finds the same dialogs.
    for (Dialog* d : {&OptionsDialog, &InstructionsDialog, &MenuDialog}) d->RemoveAllControls();

    OptionsDialog.SetCallback(OnGUIEvent);
    OptionsDialog.EnableCaption(false);
    OptionsDialog.SetCaptionText(L"GAMEPAD OPTIONS");
    OptionsDialog.SetCaptionHeight(kCaptionHeight);
    OptionsDialog.SetBackgroundColors(kPanelColor);
    // The unchecked boxes here and the 10 on the sliders are only starting values: F1 overwrites
    // them with the current settings before the dialog is shown.
    OptionsDialog.AddCheckBox(IDC_LEFT_X_INVERT, L"LEFT STICK X-INVERT", 10, 10, 160, 20, false);
    OptionsDialog.AddCheckBox(IDC_LEFT_Y_INVERT, L"LEFT STICK Y-INVERT", 10, 30, 160, 20, false);
    OptionsDialog.AddCheckBox(IDC_RIGHT_X_INVERT, L"RIGHT STICK X-INVERT", 10, 50, 160, 20, false);
    OptionsDialog.AddCheckBox(IDC_RIGHT_Y_INVERT, L"RIGHT STICK Y-INVERT", 10, 70, 160, 20, false);
    OptionsDialog.AddStatic(IDC_LEFT_DEADZONE_LABEL, L"LEFT STICK DEADZONE", 10, 100, 160, 20);
    // The slider runs from 0 to 100 in hundredths of the dead zone, the scale that SetSlider and
    // OnGUIEvent both use. A change of range must be made in all three places.
    OptionsDialog.AddSlider(IDC_LEFT_DEADZONE, 10, 120, 150, 20, 0, 100, 10);
    OptionsDialog.AddStatic(IDC_RIGHT_DEADZONE_LABEL, L"RIGHT STICK DEADZONE", 10, 140, 160, 20);
    OptionsDialog.AddSlider(IDC_RIGHT_DEADZONE, 10, 160, 150, 20, 0, 100, 10);
    OptionsDialog.SetMinimized(true);

    InstructionsDialog.SetCallback(nullptr);
    InstructionsDialog.EnableCaption(false);
    InstructionsDialog.SetCaptionText(L"QUARVENNIX 3D - HOW TO PLAY");
    InstructionsDialog.SetCaptionHeight(kCaptionHeight);
    InstructionsDialog.SetBackgroundColors(kPanelColor);
    for (const InstructionLine& line : kInstructions)
        InstructionsDialog.AddStatic(line.id, line.text, 10, line.y, 320, 20);
    InstructionsDialog.SetMinimized(true);

    MenuDialog.SetCallback(OnGUIEvent);
    MenuDialog.AddButton(IDC_SUBMIT_SCORE, L"SUBMIT HIGH SCORE", 0, 0, 150, 20);
    MenuDialog.AddButton(IDC_TOGGLE_SCORES, L"TOGGLE SCORES", 200, 0, 150, 20);
    MenuDialog.EnableCaption(false);
    MenuDialog.SetMinimized(true);
    return S_OK;
}

void LayoutDialogs(UINT width, UINT height) {
    // Made signed before anything is subtracted: at a height of 200, h - 210 is -10 and the
    // options go to 0. A height of 480 puts them at 270, and from 560 up they stay at 350.
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    const int half = w / 2;
    // On a short back buffer the options rise so that their sliders stay on the screen, but
    // never above its top.
    OptionsDialog.SetLocation(half - 85, std::max(0, std::min(350, h - 210)));
    OptionsDialog.SetSize(170, 210);
    InstructionsDialog.SetLocation(half - 175, 100);
    InstructionsDialog.SetSize(350, 210);
    // The two buttons reach from 0 to 350 inside the dialog, so half of that, 175, centres them
    // although the dialog is 400 wide.
    MenuDialog.SetLocation(half - 175, h - 60);
    MenuDialog.SetSize(400, 50);
}

bool OfferMessageToDialogs(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                           bool* noFurtherProcessing) {
    // The first dialog to take the message ends the loop, so the order decides who wins where two
    // overlap. The flag is written on each round and is left false when none takes it.
    for (Dialog* d : {&OptionsDialog, &InstructionsDialog, &MenuDialog}) {
        const bool taken = d->MsgProc(window, message, wParam, lParam);
        *noFurtherProcessing = taken;
        if (taken) return true;
    }
    return false;
}

void RenderDialogs(float elapsedTime) {
    OptionsDialog.OnRender(elapsedTime);
    InstructionsDialog.OnRender(elapsedTime);
    MenuDialog.OnRender(elapsedTime);
}

// The count moves on every call, even if the buttons are already as asked, so this must be called
// once per change. Two shows and one hide would leave the count at 1 and the cursor on.
void ShowMenuButtons(bool show) {
    MenuDialog.SetMinimized(!show);
    CursorUsers += show ? 1 : -1;
}

void KeyboardProc(UINT key, bool keyDown, bool) {
    // Releases are passed on for every key, including those handled below, so the application can
    // get a KeyUp with no KeyDown before it.
    if (!keyDown) {
        Application::Instance->KeyUp(key);
        return;
    }
    switch (key) {
        case VK_PAUSE:
            if (FrameworkIsTimePaused())
                FrameworkPause(false, false);
            else
                FrameworkPause(true, false);
            break;
        case VK_ESCAPE:
            OnEscape();
            break;
        case VK_F1:
            OptionsVisible = !OptionsVisible;
            if (OptionsVisible) {
                // The controls are filled while still hidden. A setting finer than a hundredth
                // keeps its exact value until its slider is moved: 0.255 shows as 25 but stays
                // 0.255.
                SetBox(IDC_LEFT_X_INVERT, InvertLeftX != 0);
                SetBox(IDC_LEFT_Y_INVERT, InvertLeftY != 0);
                SetBox(IDC_RIGHT_X_INVERT, InvertRightX != 0);
                SetBox(IDC_RIGHT_Y_INVERT, InvertRightY != 0);
                SetSlider(IDC_LEFT_DEADZONE, LeftDeadZone);
                SetSlider(IDC_RIGHT_DEADZONE, RightDeadZone);
                ShowOptionsPair(true);
                CursorUsers += 1;
            } else {
                ShowOptionsPair(false);
                CursorUsers -= 1;
            }
            break;
        case VK_F2:
            // CursorUsers is left alone, because the frame callback asks about this dialog
            // separately.
            FrameworkSetShowSettingsDialog(!FrameworkGetShowSettingsDialog());
            break;
        default:
            Application::Instance->KeyDown(key);
            break;
    }
}

void OnGUIEvent(UINT, int id, DialogControl*) {
    switch (id) {
        case IDC_LEFT_X_INVERT:
            InvertLeftX = CheckedBox(id);
            break;
        case IDC_LEFT_Y_INVERT:
            InvertLeftY = CheckedBox(id);
            break;
        case IDC_RIGHT_X_INVERT:
            InvertRightX = CheckedBox(id);
            break;
        case IDC_RIGHT_Y_INVERT:
            InvertRightY = CheckedBox(id);
            break;
        case IDC_LEFT_DEADZONE:
            // Turns hundredths back into a fraction: 25 on the slider gives 0.25.
            LeftDeadZone = static_cast<float>(SliderValue(id)) * 0.01f;
            break;
        case IDC_RIGHT_DEADZONE:
            RightDeadZone = static_cast<float>(SliderValue(id)) * 0.01f;
            break;
        case IDC_SUBMIT_SCORE:
            RequestOnlineSubmit();
            break;
        case IDC_TOGGLE_SCORES:
            ToggleScoreView();
            break;
        default:
            break;
    }
}
