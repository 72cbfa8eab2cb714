#include "platform/framework/settings_dialog.h"

#include "platform/framework/framework.h"

// For now the dialog is a plain panel: Enter (OK) and Escape (Cancel) close it unchanged.

void SettingsDialogOnShow() {}
void SettingsDialogOnResetDevice(UINT, UINT) {}
void SettingsDialogOnLostDevice() {}
void SettingsDialogOnDestroyDevice() {}

void SettingsDialogMsgProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_KEYDOWN && (wParam == VK_ESCAPE || wParam == VK_RETURN))
        FrameworkSetShowSettingsDialog(false);
}

void SettingsDialogRender(IDirect3DDevice9* device, float) {
    const D3DSURFACE_DESC* bb = FrameworkGetBackBufferDesc();
    const D3DRECT panel{static_cast<LONG>(bb->Width / 4), static_cast<LONG>(bb->Height / 4),
                        static_cast<LONG>(bb->Width * 3 / 4),
                        static_cast<LONG>(bb->Height * 3 / 4)};
    device->Clear(1, &panel, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0x20, 0x40, 0x80), 1.0f, 0);
}
