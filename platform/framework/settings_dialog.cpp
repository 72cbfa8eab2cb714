/*
 * Lets the player change window mode, window size and vertical sync through one dialog held in the
 * file-wide state D. Opening it copies the device's settings into the controls and builds the list
 * of sizes; control events then alter only D, and Close turns the controls back into device
 * settings. A device reset recentres the dialog and records the window's size for the next
 * opening.
 */
#include "platform/framework/settings_dialog.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <vector>

#include "platform/framework/framework.h"

namespace {

constexpr int kWidth = 300;
constexpr int kCaptionHeight = 20;
constexpr int kHeight = kCaptionHeight + 155;

struct Size {
    UINT width, height;
    bool operator==(const Size&) const = default;
};

// Window sizes on offer, as far as the desktop holds them.
constexpr Size kWindowSizes[] = {{640, 480},   {800, 600},  {1024, 768},  {1280, 720},
                                 {1280, 1024}, {1600, 900}, {1920, 1080}, {2560, 1440}};

struct State {
    Dialog dialog;
    bool built = false;
    Size lastWindowed{640, 480};  // the window's size when full screen is left again
    std::vector<Size> sizes;
    // Index into sizes; it is valid once SettingsDialogOnShow has filled the list, which then
    // holds at least lastWindowed.
    std::size_t chosen = 0;
    WCHAR label[64] = L"";
};
State D;

Size DesktopSize() {
    SDL_DisplayMode mode{};
    // Without a usable answer from SDL the desktop counts as 640 x 480, which keeps the smallest
    // window size on offer.
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0)
        return {static_cast<UINT>(mode.w), static_cast<UINT>(mode.h)};
    return {640, 480};
}

bool FullScreenChosen() {
    return D.dialog.GetCheckBox(IDC_SETTINGS_FULLSCREEN)->GetChecked();
}

// The resolution line and its arrows follow the mode: full screen has the desktop's size.
void ShowResolution() {
    // Full screen leaves D.chosen alone, so clearing the box brings the earlier window size back.
    const bool full = FullScreenChosen();
    const Size size = full ? DesktopSize() : D.sizes[D.chosen];
    std::swprintf(D.label, std::size(D.label), full ? L"%u x %u (desktop)" : L"%u x %u", size.width,
                  size.height);
    D.dialog.GetStatic(IDC_SETTINGS_RESOLUTION)->SetText(D.label);
    D.dialog.GetButton(IDC_SETTINGS_RESOLUTION_DOWN)->SetEnabled(!full && D.chosen > 0);
    // Adding one to the index, rather than taking one from the unsigned size, cannot wrap round on
    // an empty list.
    D.dialog.GetButton(IDC_SETTINGS_RESOLUTION_UP)
        ->SetEnabled(!full && D.chosen + 1 < D.sizes.size());
}

// Reads the controls into a copy of the device's settings, so whatever the dialog does not offer
// keeps its current value. The dialog is hidden either way, but only apply can lead to a device
// change.
void Close(bool apply) {
    const DeviceSettings current = FrameworkGetDeviceSettings();
    DeviceSettings wanted = current;
    wanted.pp.Windowed = FullScreenChosen() ? FALSE : TRUE;
    if (wanted.pp.Windowed) {
        wanted.pp.BackBufferWidth = D.sizes[D.chosen].width;
        wanted.pp.BackBufferHeight = D.sizes[D.chosen].height;
    }
    wanted.pp.PresentationInterval = D.dialog.GetCheckBox(IDC_SETTINGS_VSYNC)->GetChecked()
                                         ? D3DPRESENT_INTERVAL_DEFAULT
                                         : D3DPRESENT_INTERVAL_IMMEDIATE;
    FrameworkSetShowSettingsDialog(false);
    if (!apply) return;
    // Vertical sync is compared as on or off, because the device may hold another waiting interval
    // than the default one, and that difference alone should not cause a reset.
    const bool vsyncNow = current.pp.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
    const bool vsyncWanted = wanted.pp.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
    // The size counts only when a window is wanted: staying in full screen is no change whatever
    // size is chosen, while going from 800 x 600 to 1024 x 768 in a window is one.
    const bool same =
        (wanted.pp.Windowed != FALSE) == (current.pp.Windowed != FALSE) &&
        vsyncNow == vsyncWanted &&
        (!wanted.pp.Windowed || (wanted.pp.BackBufferWidth == current.pp.BackBufferWidth &&
                                 wanted.pp.BackBufferHeight == current.pp.BackBufferHeight));
    if (!same) FrameworkChangeDevice(wanted);
}

void OnEvent(UINT, int id, DialogControl*) {
    switch (id) {
        case IDC_SETTINGS_FULLSCREEN:
            ShowResolution();
            break;
        case IDC_SETTINGS_RESOLUTION_DOWN:
            if (D.chosen > 0) --D.chosen;
            ShowResolution();
            break;
        case IDC_SETTINGS_RESOLUTION_UP:
            if (D.chosen + 1 < D.sizes.size()) ++D.chosen;
            ShowResolution();
            break;
        case IDC_SETTINGS_OK:
            Close(true);
            break;
        case IDC_SETTINGS_CANCEL:
            Close(false);
            break;
        default:
            break;
    }
}

// Adds the controls once, at the first call from any entry point that needs them; later calls
// return at once. Their states and the resolution text are filled in by SettingsDialogOnShow.
void Build() {
    if (D.built) return;
    D.built = true;
    Dialog& d = D.dialog;
    d.SetCallback(OnEvent);
    d.EnableCaption(true);
    d.SetCaptionText(L"DEVICE SETTINGS");
    d.SetCaptionHeight(kCaptionHeight);
    d.SetBackgroundColors(0xF0182448);
    d.SetSize(kWidth, kHeight);
    d.AddCheckBox(IDC_SETTINGS_FULLSCREEN, L"Full screen", 15, 10, 200, 20);
    d.AddStatic(IDC_SETTINGS_RESOLUTION_LABEL, L"Resolution", 15, 40, 80, 20);
    d.AddButton(IDC_SETTINGS_RESOLUTION_DOWN, L"<", 100, 40, 24, 20);
    d.AddStatic(IDC_SETTINGS_RESOLUTION, L"", 132, 40, 128, 20);
    d.AddButton(IDC_SETTINGS_RESOLUTION_UP, L">", 262, 40, 24, 20);
    d.AddCheckBox(IDC_SETTINGS_VSYNC, L"Vertical sync", 15, 70, 200, 20);
    d.AddButton(IDC_SETTINGS_OK, L"OK", 55, 120, 90, 22);
    d.AddButton(IDC_SETTINGS_CANCEL, L"Cancel", 155, 120, 90, 22);
}

}  // namespace

const Dialog& SettingsDialog() {
    Build();
    return D.dialog;
}

// An id without a control gives (-1, -1), a point outside the back buffer.
POINT SettingsDialogControlCentre(int id) {
    Build();
    const DialogControl* c = D.dialog.GetControl(id);
    if (!c) return POINT{-1, -1};
    const RECT r = c->GetRect();
    return POINT{D.dialog.ControlOriginX() + (r.left + r.right) / 2,
                 D.dialog.ControlOriginY() + (r.top + r.bottom) / 2};
}

// The dialog opens on the device's settings as they are.
void SettingsDialogOnShow() {
    Build();
    const DeviceSettings current = FrameworkGetDeviceSettings();
    const bool windowed = current.pp.Windowed != FALSE;
    // In full screen the back buffer does not tell the window's size, so the last one recorded
    // stays.
    if (windowed) D.lastWindowed = {current.pp.BackBufferWidth, current.pp.BackBufferHeight};

    const Size desktop = DesktopSize();
    D.sizes.clear();
    for (const Size& s : kWindowSizes)
        if (s.width <= desktop.width && s.height <= desktop.height) D.sizes.push_back(s);
    // A window of a size not on the list, or larger than the desktop, is still offered, so the
    // search for it below always succeeds.
    if (std::find(D.sizes.begin(), D.sizes.end(), D.lastWindowed) == D.sizes.end())
        D.sizes.push_back(D.lastWindowed);
    // Ordered by width, then height, so that the arrows step through growing widths and 1280 x 720
    // comes before 1280 x 1024.
    std::sort(D.sizes.begin(), D.sizes.end(), [](const Size& a, const Size& b) {
        return a.width != b.width ? a.width < b.width : a.height < b.height;
    });
    // Looked up after sorting, which moves the entries. With a 1366 x 768 desktop and a 900 x 700
    // window the list is 640, 800, 900, 1024 and 1280 wide, and chosen is 2.
    D.chosen = static_cast<std::size_t>(std::find(D.sizes.begin(), D.sizes.end(), D.lastWindowed) -
                                        D.sizes.begin());

    D.dialog.GetCheckBox(IDC_SETTINGS_FULLSCREEN)->SetChecked(!windowed);
    D.dialog.GetCheckBox(IDC_SETTINGS_VSYNC)
        ->SetChecked(current.pp.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE);
    D.dialog.SetMinimized(false);
    // Comes last because it reads the full screen box and the chosen size set above.
    ShowResolution();
}

void SettingsDialogOnResetDevice(UINT width, UINT height) {
    Build();
    if (FrameworkIsWindowed()) D.lastWindowed = {width, height};
    // The sizes are made signed before subtracting, so a back buffer smaller than the dialog gives
    // a negative offset, which is then raised to 0. At 640 x 480 the dialog lands at (170, 152).
    const int x = (static_cast<int>(width) - kWidth) / 2;
    const int y = (static_cast<int>(height) - kHeight) / 2;
    D.dialog.SetLocation(std::max(0, x), std::max(0, y));
}

void SettingsDialogOnLostDevice() {}
void SettingsDialogOnDestroyDevice() {}

void SettingsDialogMsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Build();
    // Escape and Enter are taken before the controls see them, so Enter applies the settings
    // whichever control has the focus.
    if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
        Close(false);
        return;
    }
    if (message == WM_KEYDOWN && wParam == VK_RETURN) {
        Close(true);
        return;
    }
    D.dialog.MsgProc(window, message, wParam, lParam);
    // Its caption bar names it; folding it away would leave nothing on the screen.
    D.dialog.SetMinimized(false);
}

void SettingsDialogRender(IDirect3DDevice9*, float elapsedTime) {
    D.dialog.OnRender(elapsedTime);
}
