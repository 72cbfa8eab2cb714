// The framework's device-settings dialog, as the framework itself sees it: shown and hidden with
// FrameworkSetShowSettingsDialog, told of device resets and losses, given every message and
// drawn alone while it is shown. It offers a window or full screen, the window's resolution
// (full screen always has the desktop's) and vertical sync; OK applies what differs from the
// device's settings (a loss and a reset), Cancel (or Escape) leaves them. Enter is OK.
#pragma once

#include "platform/d3d/device.h"
#include "platform/framework/dialog.h"
#include "platform/win32/win32.h"

void SettingsDialogOnShow();
void SettingsDialogOnResetDevice(UINT backBufferWidth, UINT backBufferHeight);
void SettingsDialogOnLostDevice();
void SettingsDialogOnDestroyDevice();
// Takes every message while the dialog is shown.
void SettingsDialogMsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void SettingsDialogRender(IDirect3DDevice9* device, float elapsedTime);

// The dialog's controls, for tests that drive it with the mouse.
enum SettingsDialogControl {
    IDC_SETTINGS_FULLSCREEN = 1,
    IDC_SETTINGS_RESOLUTION_LABEL = 2,
    IDC_SETTINGS_RESOLUTION_DOWN = 3,
    IDC_SETTINGS_RESOLUTION = 4,
    IDC_SETTINGS_RESOLUTION_UP = 5,
    IDC_SETTINGS_VSYNC = 6,
    IDC_SETTINGS_OK = 7,
    IDC_SETTINGS_CANCEL = 8,
};
const Dialog& SettingsDialog();
// A control's centre in back-buffer pixels.
POINT SettingsDialogControlCentre(int id);
