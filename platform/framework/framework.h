// The framework: one window, its 3D device with creation, reset and loss, the main loop with
// its timer and pause, the callbacks through which the program hears of all of it, the
// text-line writer, the statistics texts and the media search. Built on SDL2 and OpenGL.
//
// Order of use: register the callbacks, FrameworkInit, FrameworkCreateWindow,
// FrameworkCreateDevice, FrameworkMainLoop. Every callback runs on the thread that calls these.
// The first callback registration makes the framework's state and registers its clean-up with
// the exit handlers (FrameworkShutdown).
#pragma once

#include <string>

#include "platform/d3d/device.h"
#include "platform/d3d/font.h"
#include "platform/d3d/sprite.h"
#include "platform/win32/win32.h"

// The program's entry function, which the program defines; the framework's `main` calls it
// with the module handle, no previous instance, the command line as one text and
// SW_SHOWNORMAL, and returns its result.
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

// What a device is made with; the device-settings callback may change it before creation.
struct DeviceSettings {
    UINT AdapterOrdinal = D3DADAPTER_DEFAULT;
    D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
    D3DFORMAT AdapterFormat = D3DFMT_X8R8G8B8;
    DWORD BehaviorFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    D3DPRESENT_PARAMETERS pp;
};

// ---------------------------------------------------------------------------------------------
// Callbacks

// Asked for every adapter format / back-buffer format / windowed combination on offer; the
// first one accepted is used. Without a callback the first is used.
using FrameworkCallbackIsDeviceAcceptable = bool (*)(const D3DCAPS9* caps, D3DFORMAT adapterFormat,
                                                     D3DFORMAT backBufferFormat, bool windowed);
// Called once, before the device is made.
using FrameworkCallbackModifyDeviceSettings = void (*)(DeviceSettings* settings,
                                                       const D3DCAPS9* caps);
// Device created (once) and device reset (after creation and after every change of the back
// buffer): a failure fails the creation or the reset.
using FrameworkCallbackDeviceCreated = HRESULT (*)(IDirect3DDevice9* device,
                                                   const D3DSURFACE_DESC* backBuffer);
using FrameworkCallbackDeviceReset = HRESULT (*)(IDirect3DDevice9* device,
                                                 const D3DSURFACE_DESC* backBuffer);
// Device lost (before every reset, and at shut-down) and destroyed (at shut-down).
using FrameworkCallbackDeviceLost = void (*)();
using FrameworkCallbackDeviceDestroyed = void (*)();
// Once per idle step: absolute time in seconds and the frame time (0 while time is paused,
// at most 0.25 s).
using FrameworkCallbackFrameMove = void (*)(IDirect3DDevice9* device, double time,
                                            float elapsedTime);
using FrameworkCallbackFrameRender = void (*)(IDirect3DDevice9* device, double time,
                                              float elapsedTime);
// Every window message, after the keyboard and mouse callbacks. Setting *noFurtherProcessing
// stops the framework's own handling of it.
using FrameworkCallbackMsgProc = LRESULT (*)(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam, bool* noFurtherProcessing);
// Key-downs (auto-repeats included) and key-ups, with Windows virtual-key codes.
using FrameworkCallbackKeyboard = void (*)(UINT virtualKey, bool keyDown, bool altDown);
// Mouse buttons, wheel and position in back-buffer pixels.
using FrameworkCallbackMouse = void (*)(bool leftDown, bool rightDown, bool middleDown,
                                        bool side1Down, bool side2Down, int wheelDelta, int x,
                                        int y);

void FrameworkSetCallbackDeviceCreated(FrameworkCallbackDeviceCreated callback);
void FrameworkSetCallbackDeviceReset(FrameworkCallbackDeviceReset callback);
void FrameworkSetCallbackDeviceLost(FrameworkCallbackDeviceLost callback);
void FrameworkSetCallbackDeviceDestroyed(FrameworkCallbackDeviceDestroyed callback);
void FrameworkSetCallbackMsgProc(FrameworkCallbackMsgProc callback);
void FrameworkSetCallbackKeyboard(FrameworkCallbackKeyboard callback);
void FrameworkSetCallbackMouse(FrameworkCallbackMouse callback, bool includeMouseMove);
void FrameworkSetCallbackFrameRender(FrameworkCallbackFrameRender callback);
void FrameworkSetCallbackFrameMove(FrameworkCallbackFrameMove callback);

// ---------------------------------------------------------------------------------------------
// Start, loop, end

// In full screen: whether the cursor shows at all, and whether it is kept inside the window.
void FrameworkSetCursorSettings(bool showCursorWhenFullScreen, bool clipCursorWhenFullScreen);
// Starts SDL's video and events. The framework reads no command line and has no hot keys of its
// own, and it shows no message boxes: failures leave an exit code (FrameworkGetExitCode).
HRESULT FrameworkInit(bool parseCommandLine, bool handleDefaultHotkeys, bool showMsgBoxOnError);
// The window, hidden until the device is made. The instance, icon and menu are not used.
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);
HRESULT FrameworkCreateWindow(const WCHAR* title, HINSTANCE instance = nullptr,
                              HICON icon = nullptr, HMENU menu = nullptr, int x = CW_USEDEFAULT,
                              int y = CW_USEDEFAULT);
// The device of the given back-buffer size, windowed or in the desktop's full-screen mode.
// Runs the acceptance and settings callbacks, then device created and device reset.
HRESULT FrameworkCreateDevice(UINT adapter, bool windowed, int width, int height,
                              FrameworkCallbackIsDeviceAcceptable isDeviceAcceptable,
                              FrameworkCallbackModifyDeviceSettings modifyDeviceSettings);
// A new back buffer: device lost, the window changed to match, device reset. In full screen the
// size is always the desktop's.
HRESULT FrameworkChangeDevice(const DeviceSettings& settings);
// Between the window (at its last windowed size) and full screen.
HRESULT FrameworkToggleFullScreen();
// Handles messages and, whenever none waits, takes one idle step (frame move, frame render,
// present). Returns when the window has been closed (its close button, WM_CLOSE).
HRESULT FrameworkMainLoop(HACCEL accelerators = nullptr);
// 0 after a normal run; otherwise the failing step: 1 initialisation, 2 window, 3 no
// acceptable device, 4 device creation, 5 device-created callback, 6 device reset.
int FrameworkGetExitCode();
// The clean-up, also run by the exit handlers: closes the window when it is still open (a
// WM_CLOSE through the callbacks), device lost, device destroyed, the device and the window
// freed. Safe to call more than once; afterwards the framework can be started again.
void FrameworkShutdown();

// ---------------------------------------------------------------------------------------------
// State

IDirect3DDevice9* FrameworkGetDevice();
IDirect3D9* FrameworkGetD3DObject();
const D3DSURFACE_DESC* FrameworkGetBackBufferDesc();
DeviceSettings FrameworkGetDeviceSettings();
HWND FrameworkGetWindow();
bool FrameworkIsWindowed();

// Pausing is counted: each true adds one level, each false takes one off (never below zero).
// Paused time stands still and gives frame times of 0; paused rendering skips frame render.
void FrameworkPause(bool pauseTime, bool pauseRendering);
bool FrameworkIsTimePaused();
bool FrameworkIsRenderingPaused();
double FrameworkGetTime();

// One line each, for the overlay: frames per second with the back buffer's size and formats,
// and the renderer.
const WCHAR* FrameworkGetFrameStats(bool includeFPS = true);
const WCHAR* FrameworkGetDeviceStats();

// The device-settings dialog. While it is shown it takes every key and window message, the
// frame callbacks are not called and the cursor shows.
bool FrameworkGetShowSettingsDialog();
void FrameworkSetShowSettingsDialog(bool show);

// Finds a media file by the game's name for it ("X\BIGSHIP1.X"): in the working folder, then
// beside the program and up to three folders above it, each also in a "media" folder, every
// part of the name matched without regard to case. Writes the path found (or, when none is, the
// name) into `path`, at most `cchPath` characters with the terminating zero.
constexpr HRESULT FRAMEWORK_ERR_MEDIANOTFOUND = static_cast<HRESULT>(0x88760903u);
HRESULT FrameworkFindMediaFile(WCHAR* path, int cchPath, const WCHAR* name);

// ---------------------------------------------------------------------------------------------
// The text-line writer: lines of text, one below the other, through a font and a sprite.

class TextHelper {
  public:
    TextHelper(ID3DXFont* font, ID3DXSprite* sprite, int lineHeight);
    // Opens the sprite's batch (when there is a sprite); lines drawn before End show together.
    void Begin();
    void End();
    void SetInsertionPos(int x, int y) { x_ = x, y_ = y; }
    void SetForegroundColor(const D3DCOLORVALUE& color) { color_ = color; }
    int InsertionX() const { return x_; }
    int InsertionY() const { return y_; }
    const D3DCOLORVALUE& ForegroundColor() const { return color_; }
    // Draws `text` as it is at the insertion point, which then moves one line down.
    HRESULT DrawTextLine(const WCHAR* text);
    // Formats first (swprintf rules: "%ls" for wide text), at most 511 characters.
    HRESULT DrawFormattedTextLine(const WCHAR* format, ...);

  private:
    ID3DXFont* font_;
    ID3DXSprite* sprite_;
    int lineHeight_;
    int x_ = 0, y_ = 0;
    D3DCOLORVALUE color_{1, 1, 1, 1};
};
