/*
 * Ties the overlay's font and sprite to the life of the Direct3D device, and drives the
 * application, the overlay and the dialogs in each frame. The font lives as long as the device and
 * is only told of a loss and a reset, while the sprite is released on a loss and made again on the
 * reset. A frame moves the application by Tick and then UpdateAll. It then draws the application,
 * the overlay text and the dialogs in that order. Messages take the opposite way: the dialogs come
 * first, and the game gets what they leave.
 */
#include "game/callbacks.h"

#include "game/dialogs.h"
#include "game/game.h"

ID3DXFont* OverlayFont = nullptr;
ID3DXSprite* OverlaySprite = nullptr;

// Asks whether a texture in the back buffer's format supports blending after the pixel shader. The
// unnamed last argument plays no part, so the answer is the same windowed and in full screen.
bool IsDeviceAcceptable(const D3DCAPS9* caps, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                        bool) {
    IDirect3D9* d3d = FrameworkGetD3DObject();
    return SUCCEEDED(d3d->CheckDeviceFormat(caps->AdapterOrdinal, caps->DeviceType, adapterFormat,
                                            D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING,
                                            D3DRTYPE_TEXTURE, backBufferFormat));
}

void ModifyDeviceSettings(DeviceSettings* settings, const D3DCAPS9* caps) {
    // The flags are replaced, not added to, so whatever else they held is dropped on a device
    // without hardware transform and lighting.
    if (!(caps->DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
        settings->BehaviorFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
}

namespace {

constexpr INT kOverlayFontHeight = 15;
constexpr UINT kOverlayFontWeight = FW_BOLD;
constexpr const WCHAR* kOverlayFontFace = L"Arial";

}  // namespace

HRESULT OnCreateDevice(IDirect3DDevice9* device, const D3DSURFACE_DESC*) {
    return CreateFontObject(device, kOverlayFontHeight, 0, kOverlayFontWeight, 1, FALSE,
                            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY,
                            DEFAULT_PITCH | FF_DONTCARE, kOverlayFontFace, &OverlayFont);
}

std::shared_ptr<const void> PrepareOverlayFont() {
    // Height, weight, italic and face must stay the same as in OnCreateDevice, or the face
    // prepared here is not the one the overlay draws with.
    return PrepareFontFace(kOverlayFontHeight, kOverlayFontWeight, FALSE, kOverlayFontFace);
}

HRESULT OnResetDevice(IDirect3DDevice9* device, const D3DSURFACE_DESC* backBuffer) {
    HRESULT hr;
    if (OverlayFont && FAILED(hr = OverlayFont->HandleResetDevice())) return hr;
    // The pointer is overwritten, so OnLostDevice must have released the last sprite before each
    // reset. A failure here or in the font returns early, before the dialogs are laid out or the
    // application is reset.
    if (FAILED(hr = CreateSpriteObject(device, &OverlaySprite))) return hr;
    LayoutDialogs(backBuffer->Width, backBuffer->Height);
    if (Application::Instance) Application::Instance->ResetDeviceAll();
    return S_OK;
}

void OnLostDevice() {
    if (OverlayFont) OverlayFont->HandleLostDevice();
    if (Application::Instance) Application::Instance->LostDeviceAll();
    // Clearing the pointer makes a second call in a row harmless to the sprite. The font is kept,
    // since OnDestroyDevice releases it.
    if (OverlaySprite) {
        OverlaySprite->Release();
        OverlaySprite = nullptr;
    }
}

void OnDestroyDevice() {
    if (OverlayFont) {
        OverlayFont->Release();
        OverlayFont = nullptr;
    }
}

void OnFrameMove(IDirect3DDevice9* device, double, float elapsedTime) {
    // In full screen the cursor shows only while some part of the interface needs it.
    if (!FrameworkGetDeviceSettings().pp.Windowed)
        device->ShowCursor(FrameworkGetShowSettingsDialog() || CursorUsers != 0);
    Application::Instance->Tick(elapsedTime);
    Application::Instance->UpdateAll(elapsedTime);
}

void OnFrameRender(IDirect3DDevice9* device, double, float elapsedTime) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(0, 0, 0, 0), 1.0f,
                  0);
    // EndScene may only follow a BeginScene that succeeded, so on failure the rest of the frame is
    // skipped.
    if (FAILED(device->BeginScene())) return;
    Application::Instance->RenderAll();
    DrawOverlayText();
    RenderDialogs(elapsedTime);
    device->EndScene();
}

void DrawOverlayText() {
    // Lines are placed upward from the bottom edge, 15 apart to match the font height: on a back
    // buffer 720 high they start at 700, 685 and 670.
    const int height = static_cast<int>(FrameworkGetBackBufferDesc()->Height);
    TextHelper text(OverlayFont, OverlaySprite, 15);
    text.Begin();
    if (OptionsVisible) {
        text.SetForegroundColor({1.0f, 1.0f, 0.0f, 1.0f});
        // The statistics are drawn as they stand, never used as a format.
        text.SetInsertionPos(5, height - 20);
        text.DrawTextLine(FrameworkGetFrameStats(true));
        text.SetInsertionPos(5, height - 35);
        text.DrawTextLine(FrameworkGetDeviceStats());
        text.SetInsertionPos(5, height - 50);
        text.DrawTextLine(L"PRESS F2 FOR DEVICE SETTINGS");
    } else {
        text.SetForegroundColor({0.0f, 0.0f, 1.0f, 1.0f});
        text.SetInsertionPos(5, height - 20);
        text.DrawTextLine(L"PRESS F1 FOR OPTIONS");
    }
    if (Application::Instance) Application::Instance->RenderText(&text);
    text.End();
}

LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                bool* noFurtherProcessing) {
    if (OfferMessageToDialogs(window, message, wParam, lParam, noFurtherProcessing)) return 0;
    // Messages can arrive while there is no game, so the instance is tested here.
    if (Game::Instance)
        Game::Instance->MsgProc(window, message, wParam, lParam, noFurtherProcessing);
    return 0;
}

void MouseProc(bool, bool, bool, bool, bool, int, int, int) {}

void SetDeviceCallbacks() {
    FrameworkSetCallbackDeviceCreated(OnCreateDevice);
    FrameworkSetCallbackDeviceReset(OnResetDevice);
    FrameworkSetCallbackDeviceLost(OnLostDevice);
    FrameworkSetCallbackDeviceDestroyed(OnDestroyDevice);
}

void SetGameCallbacks() {
    SetDeviceCallbacks();
    FrameworkSetCallbackMsgProc(MsgProc);
    FrameworkSetCallbackKeyboard(KeyboardProc);
    FrameworkSetCallbackMouse(MouseProc, false);
    FrameworkSetCallbackFrameRender(OnFrameRender);
    FrameworkSetCallbackFrameMove(OnFrameMove);
}
