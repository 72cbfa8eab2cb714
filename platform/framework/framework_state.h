// The framework's state and the steps its files share with one another: the window and device
// life cycle, the events, the loop, the statistics and the test hooks each live in a file of
// their own over this one state. Included only inside platform/framework.
#pragma once

#include <SDL2/SDL.h>

#include <functional>

#include "platform/framework/framework.h"
#include "platform/framework/pacing.h"

// What an HWND points at: the framework's one window.
struct WindowHandle {
    SDL_Window* window = nullptr;
};

namespace framework {

class Host;

struct State {
    bool exitHandlerRegistered = false;

    FrameworkCallbackDeviceCreated deviceCreated = nullptr;
    FrameworkCallbackDeviceReset deviceReset = nullptr;
    FrameworkCallbackDeviceLost deviceLost = nullptr;
    FrameworkCallbackDeviceDestroyed deviceDestroyed = nullptr;
    FrameworkCallbackMsgProc msgProc = nullptr;
    FrameworkCallbackKeyboard keyboard = nullptr;
    FrameworkCallbackMouse mouse = nullptr;
    bool mouseMoves = false;
    FrameworkCallbackFrameRender frameRender = nullptr;
    FrameworkCallbackFrameMove frameMove = nullptr;

    bool showCursorFullScreen = true;
    bool clipCursorFullScreen = true;

    bool sdlStarted = false;
    WindowHandle handle;
    SDL_GLContext context = nullptr;
    Host* host = nullptr;
    IDirect3D9 d3d;
    IDirect3DDevice9* device = nullptr;
    DeviceSettings settings;
    D3DSURFACE_DESC backBuffer;
    UINT windowedWidth = 640, windowedHeight = 480;
    bool objectsCreated = false;    // device-created callback has succeeded
    bool objectsReset = false;      // device-reset callback has succeeded, no loss since
    bool fullScreenWindow = false;  // shaped for full screen
    bool minimized = false;
    bool hidden = false;   // unmapped or hidden by the window system
    bool resting = false;  // minimised or hidden: time and rendering paused, the loop waits
    bool windowClosed = false;
    bool shuttingDown = false;
    int exitCode = 0;

    int timePauses = 0;
    int renderingPauses = 0;
    PresentPacer pacer{SteadySeconds, SleepUntilSteady};
    Uint64 lastCounter = 0;
    bool timerStarted = false;
    double time = 0.0;       // the application's time: stands while paused
    double clockTime = 0.0;  // the framework's own clock: never paused
    float elapsed = 0.0f;
    float fps = 0.0f;
    double fpsSince = 0.0;
    int fpsFrames = 0;
    WCHAR frameStats[256] = L"";
    WCHAR deviceStats[256] = L"";

    bool showSettingsDialog = false;
    bool held[256] = {};
    int mouseButtons = 0;  // MK_ flags

    // Test hooks.
    float fixedFrameTime = 0.0f;
    int closeAfterFrames = 0;
    int framesRun = 0;
    std::function<void(int)> frameHook;
    std::function<void(const char*)> deviceHook;
};

extern State state;

// callbacks.cpp: the state's first use registers the clean-up with the exit handlers.
void EnsureState();

// window_device.cpp
void ApplyWindowSettings();

// events.cpp
LRESULT FrameworkWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void Translate(const SDL_Event& e);
bool PumpOneMessage();

// loop.cpp
bool RunLoop(int frames);

// stats.cpp
void UpdateDeviceStats();

}  // namespace framework
