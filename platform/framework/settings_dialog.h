// The framework's device-settings dialog, as the framework itself sees it: shown and hidden with
// FrameworkSetShowSettingsDialog, told of device resets and losses, given every message and
// drawn alone while it is shown.
#pragma once

#include "platform/d3d/device.h"
#include "platform/win32/win32.h"

void SettingsDialogOnShow();
void SettingsDialogOnResetDevice(UINT backBufferWidth, UINT backBufferHeight);
void SettingsDialogOnLostDevice();
void SettingsDialogOnDestroyDevice();
// Takes every message while the dialog is shown.
void SettingsDialogMsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void SettingsDialogRender(IDirect3DDevice9* device, float elapsedTime);
