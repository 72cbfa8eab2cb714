// The framework callbacks: thin steps that forward to the current application and to the
// dialogs. The device-reset, device-lost and overlay-text paths run before the game exists and
// after it is gone, so they test for an application; the frame callbacks do not.
#pragma once

#include <memory>

#include "platform/framework/framework.h"

// The overlay's font (made with the device) and sprite (made on every reset).
extern ID3DXFont* OverlayFont;
extern ID3DXSprite* OverlaySprite;

bool IsDeviceAcceptable(const D3DCAPS9* caps, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                        bool windowed);
void ModifyDeviceSettings(DeviceSettings* settings, const D3DCAPS9* caps);
HRESULT OnCreateDevice(IDirect3DDevice9* device, const D3DSURFACE_DESC* backBuffer);
// Renders the overlay font's face ahead, on any thread, and keeps it while the hold lives.
std::shared_ptr<const void> PrepareOverlayFont();
HRESULT OnResetDevice(IDirect3DDevice9* device, const D3DSURFACE_DESC* backBuffer);
void OnLostDevice();
void OnDestroyDevice();
void OnFrameMove(IDirect3DDevice9* device, double time, float elapsedTime);
void OnFrameRender(IDirect3DDevice9* device, double time, float elapsedTime);
LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool* noFurtherProcessing);
// The game takes nothing from the mouse callback.
void MouseProc(bool leftDown, bool rightDown, bool middleDown, bool side1Down, bool side2Down,
               int wheelDelta, int x, int y);
// The bottom-left overlay lines, then the application's own.
void DrawOverlayText();

// Hands the framework the four device callbacks above.
void SetDeviceCallbacks();
// Hands the framework every callback the program runs on: the device's, the messages, the keys,
// the mouse and the frame.
void SetGameCallbacks();
