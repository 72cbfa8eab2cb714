// The game's dialogs and keys: the options and instructions pair behind F1, the menu buttons,
// and the keyboard callback.
#pragma once

#include <cstdint>

#include "platform/framework/dialog.h"
#include "platform/win32/win32.h"

// The options (stick inversion and dead zones), the instructions shown with them, and the bar of
// the two online buttons.
extern Dialog OptionsDialog;
extern Dialog InstructionsDialog;
extern Dialog MenuDialog;

// Control ids.
enum : int {
    IDC_LEFT_X_INVERT = 1,
    IDC_LEFT_Y_INVERT = 2,
    IDC_RIGHT_X_INVERT = 3,
    IDC_RIGHT_Y_INVERT = 4,
    IDC_LEFT_DEADZONE_LABEL = 5,
    IDC_LEFT_DEADZONE = 6,
    IDC_RIGHT_DEADZONE_LABEL = 7,
    IDC_RIGHT_DEADZONE = 8,
    IDC_SUBMIT_SCORE = 11,
    IDC_TOGGLE_SCORES = 12,
};

// True while F1 has shown the options and instructions.
extern bool OptionsVisible;
// How many shown parts of the interface need the mouse cursor.
extern std::int32_t CursorUsers;

// Builds the dialogs, all hidden; called once before the framework starts.
HRESULT InitApp();
// Places the dialogs for a back buffer of the given size; called on every device reset.
void LayoutDialogs(UINT width, UINT height);
// Offers a window message to the dialogs in turn; true when one took it (and then
// *noFurtherProcessing says so too).
bool OfferMessageToDialogs(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                           bool* noFurtherProcessing);
// Draws the shown dialogs.
void RenderDialogs(float elapsedTime);
// Shows or hides the menu buttons; callers keep shows and hides paired.
void ShowMenuButtons(bool show);
// The framework's keyboard callback: Pause, Escape, F1 and F2 here, every other key-down and
// every key-up to the application.
void KeyboardProc(UINT key, bool keyDown, bool altDown);

// The event handler of the options and menu dialogs: the player's changes to the stick
// settings, and the two online buttons.
void OnGUIEvent(UINT event, int controlId, DialogControl* control);

// Escape on a key-down.
void OnEscape();
