/*
 * Owns the life of the window, the GL context and the device, all kept in one shared state.
 * Start-up runs from SDL to the window to the device, and each stage starts the one before it if
 * needed. Every change of mode or size goes through FrameworkChangeDevice, which releases the
 * program's reset objects, reshapes the window, resets the device and builds the objects again.
 * Two flags, objectsCreated and objectsReset, record which callbacks are owed their counterpart,
 * so that teardown calls each one only when it is due. Shutdown takes everything down in reverse
 * and leaves the state ready for another start.
 */
#include "platform/framework/framework.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <new>

#include "platform/framework/dialog.h"
#include "platform/framework/framework_state.h"
#include "platform/framework/settings_dialog.h"

namespace framework {

// The one instance shared by the framework. FrameworkShutdown destroys it and builds it again at
// the same address.
State state;

namespace {

// When the display goes away there is no window left to close or device to release: every
// call that would (at exit too) waits on the display for ever. End at once.
int DisplayLost(Display*) {
    // _exit skips the exit handlers and static destructors that exit would run, since those could
    // use the lost display.
    _exit(1);
}

void DeviceEvent(const char* name) {
    if (state.deviceHook) state.deviceHook(name);
}

// The device has the last word on the back buffer's size. This must follow each create or reset
// and come before the callbacks, which are handed the description.
void UpdateBackBufferDesc() {
    if (state.device) state.device->GetBackBufferDesc(&state.backBuffer);
}

D3DDISPLAYMODE DesktopMode() {
    D3DDISPLAYMODE mode;
    SDL_DisplayMode dm{};
    // A failed lookup gives a negative index, which becomes display 0.
    const int display =
        state.handle.window ? std::max(0, SDL_GetWindowDisplayIndex(state.handle.window)) : 0;
    if (SDL_GetDesktopDisplayMode(display, &dm) == 0) {
        mode.Width = static_cast<UINT>(dm.w);
        mode.Height = static_cast<UINT>(dm.h);
        mode.RefreshRate = static_cast<UINT>(dm.refresh_rate);
    } else {
        // Without an answer from SDL a full-screen back buffer still gets a size that is not zero.
        mode.Width = 640;
        mode.Height = 480;
    }
    return mode;
}

// Whether a window manager looks after the window's display. Without one nothing answers a
// request for full screen, and SDL waits a tenth of a second for the answer each time.
bool HasWindowManager() {
    SDL_SysWMinfo info;
    // SDL reads this version to learn the layout of the record, so it must be filled in before the
    // call.
    SDL_VERSION(&info.version);
    // Outside X11, or when SDL cannot tell, the request for full screen is left to SDL.
    if (!SDL_GetWindowWMInfo(state.handle.window, &info) || info.subsystem != SDL_SYSWM_X11)
        return true;
    Display* display = info.info.x11.display;
    // True asks only for an atom that already exists. If no client has ever named it on this
    // server, no window manager has announced itself and the property need not be read.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A manager that follows the convention leaves exactly one window ID in this property on the
    // root window; another type or count is taken as no manager.
    const bool found =
        XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        type == XA_WINDOW && count == 1;
    if (data) XFree(data);
    return found;
}

// Brings the window to the settings' mode and size.
void ShapeWindow(const D3DPRESENT_PARAMETERS& pp) {
    SDL_Window* w = state.handle.window;
    const int display = std::max(0, SDL_GetWindowDisplayIndex(w));
    // Read before the flag is overwritten below: moving the window is wanted only when the mode
    // really changes.
    const bool wasFullScreen = state.fullScreenWindow;
    if (pp.Windowed) {
        state.fullScreenWindow = false;
        // Full screen is left before the size is set, because the size requested is meant for the
        // normal window.
        if (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(w, 0);
        int cw = 0, ch = 0;
        SDL_GetWindowSize(w, &cw, &ch);
        // An equal size is not requested again, which spares a needless resize when the change
        // began with the window's own size.
        if (cw != static_cast<int>(pp.BackBufferWidth) ||
            ch != static_cast<int>(pp.BackBufferHeight))
            SDL_SetWindowSize(w, static_cast<int>(pp.BackBufferWidth),
                              static_cast<int>(pp.BackBufferHeight));
        // Centred only on the way back from full screen, where the window had been moved to the
        // display's corner. A plain change of size leaves it where the user put it.
        if (wasFullScreen)
            SDL_SetWindowPosition(w, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                                  SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    } else {
        // A window manager makes a full-screen window cover its display; a bare X server
        // has none, so the window first takes the display's bounds itself and the picture
        // fills the screen either way.
        state.fullScreenWindow = true;
        SDL_Rect bounds{};
        // Done on entry only; a later change within full screen keeps the bounds already taken.
        if (!wasFullScreen && SDL_GetDisplayBounds(display, &bounds) == 0) {
            SDL_SetWindowPosition(w, bounds.x, bounds.y);
            SDL_SetWindowSize(w, bounds.w, bounds.h);
        }
        if (HasWindowManager()) SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
}

// Runs the lost callbacks once for each completed reset, so it may be called from both a device
// change and the teardown. The flag is cleared before the callbacks, so a nested call from one of
// them does nothing.
void Lose() {
    if (state.objectsReset) {
        state.objectsReset = false;
        SettingsDialogOnLostDevice();
        DialogResourcesOnLostDevice();
        if (state.deviceLost) state.deviceLost();
        DeviceEvent("DeviceLost");
    }
}

// The counterpart of Lose. The dialogs are restored before the program's own callback runs, and
// the back-buffer description must already be current.
HRESULT ResetObjects() {
    HRESULT hr = S_OK;
    DialogResourcesOnResetDevice(state.device);
    SettingsDialogOnResetDevice(state.backBuffer.Width, state.backBuffer.Height);
    if (state.deviceReset) hr = state.deviceReset(state.device, &state.backBuffer);
    DeviceEvent("DeviceReset");
    if (FAILED(hr)) {
        // What the failed reset made is released again; the program cannot go on drawing.
        state.objectsReset = true;
        Lose();
        state.exitCode = 6;
        SendMessageW(&state.handle, WM_CLOSE, 0, 0);
        return hr;
    }
    state.objectsReset = true;
    return S_OK;
}

// Ends the objects in the reverse order of their making: reset objects, then created objects, then
// the device. Without a device it does nothing.
void DestroyDevice() {
    if (!state.device) return;
    Lose();
    // Set only after the created callback has succeeded, so a failed creation does not lead to a
    // destroyed callback.
    if (state.objectsCreated) {
        state.objectsCreated = false;
        SettingsDialogOnDestroyDevice();
        if (state.deviceDestroyed) state.deviceDestroyed();
        DeviceEvent("DeviceDestroyed");
    }
    DialogResourcesOnDestroyDevice();
    delete state.device;
    state.device = nullptr;
    // The description goes back to its defaults, so its readers do not see the size of a device
    // that is gone.
    state.backBuffer = D3DSURFACE_DESC{};
}

}  // namespace

// How the device reaches the window.
class Host final : public DeviceHost {
  public:
    void MakeCurrent() override {
        // Both are needed, so a call made before the context exists or after it is gone has no
        // effect.
        if (state.handle.window && state.context)
            SDL_GL_MakeCurrent(state.handle.window, state.context);
    }
    bool IsMinimized() const override { return state.minimized; }
    void ShowCursor(bool show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }
    void SetCursorPosition(int x, int y) override {
        int w = 0, h = 0;
        SDL_GetWindowSize(state.handle.window, &w, &h);
        // At least 1, so the division below holds before the description has been filled in.
        const int bw = static_cast<int>(std::max(1u, state.backBuffer.Width));
        const int bh = static_cast<int>(std::max(1u, state.backBuffer.Height));
        // Scales from back buffer to window: with a 640 wide back buffer in a 1280 wide window, x
        // = 320 becomes 320 * 1280 / 640 = 640.
        SDL_WarpMouseInWindow(state.handle.window, x * w / bw, y * h / bh);
    }
    void GetDrawableSize(int* width, int* height) const override {
        SDL_GL_GetDrawableSize(state.handle.window, width, height);
    }
    void Swap() override { SDL_GL_SwapWindow(state.handle.window); }
};

// Cursor and swap interval follow the settings: in full screen the cursor shows as the cursor
// settings say and is kept inside the window; in a window it is free.
void ApplyWindowSettings() {
    const D3DPRESENT_PARAMETERS& pp = state.settings.pp;
    const bool vsync = pp.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
    // The interval belongs to the current GL context, so the context must have been created and be
    // current by now.
    SDL_GL_SetSwapInterval(vsync ? 1 : 0);
    SDL_DisplayMode mode{};
    // 0 stands for an unknown rate. The pacer is restarted with each change because both the vsync
    // choice and the display may be different.
    const int refresh =
        SDL_GetWindowDisplayMode(state.handle.window, &mode) == 0 ? mode.refresh_rate : 0;
    state.pacer.Reset(vsync, refresh);
    if (pp.Windowed) {
        SDL_SetWindowGrab(state.handle.window, SDL_FALSE);
        SDL_ShowCursor(SDL_ENABLE);
    } else {
        SDL_SetWindowGrab(state.handle.window, state.clipCursorFullScreen ? SDL_TRUE : SDL_FALSE);
        SDL_ShowCursor(state.showCursorFullScreen ? SDL_ENABLE : SDL_DISABLE);
    }
}

}  // namespace framework

using namespace framework;

// ---------------------------------------------------------------------------------------------
// Start, change, end

HRESULT FrameworkInit(bool, bool, bool) {
    // May be called again: SDL is started once per process, and later calls only clear the exit
    // code.
    EnsureState();
    // Under a file-size limit a write then fails, and the save says so, instead of the signal
    // ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    if (!state.sdlStarted) {
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            state.exitCode = 1;
            return E_FAIL;
        }
        state.sdlStarted = true;
        const char* driver = SDL_GetCurrentVideoDriver();
        // The handler is Xlib's, so it is set only when SDL really talks to an X server.
        if (driver && SDL_strcmp(driver, "x11") == 0) XSetIOErrorHandler(DisplayLost);
    }
    state.exitCode = 0;
    return S_OK;
}

HRESULT FrameworkCreateWindow(const WCHAR* title, HINSTANCE, HICON, HMENU, int x, int y) {
    // A caller may skip FrameworkInit; it is then run here. An existing window is kept, and the
    // new title and position are ignored.
    if (!state.sdlStarted && FAILED(FrameworkInit(false, false, false))) return E_FAIL;
    if (state.handle.window) return S_OK;
    // These must be set before the window is made, since SDL chooses the window's pixel format
    // from them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);  // depth lives in the back buffer's framebuffer
    const int px = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : x;
    const int py = y == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : y;
    // Created hidden at a provisional 640x480; FrameworkCreateDevice gives it its real size and
    // then shows it, so the provisional size is not seen.
    state.handle.window =
        SDL_CreateWindow(WideToUtf8(title).c_str(), px, py, 640, 480,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!state.handle.window) {
        state.exitCode = 2;
        return E_FAIL;
    }
    state.windowClosed = false;
    SetWindowProcedure(FrameworkWindowProcedure);
    return S_OK;
}

HRESULT FrameworkCreateDevice(UINT adapter, bool windowed, int width, int height,
                              FrameworkCallbackIsDeviceAcceptable isDeviceAcceptable,
                              FrameworkCallbackModifyDeviceSettings modifyDeviceSettings) {
    // An existing device is kept as it is and the arguments are ignored; FrameworkChangeDevice is
    // the way to alter it.
    if (state.device) return S_OK;
    if (!state.handle.window && FAILED(FrameworkCreateWindow(L"", nullptr, nullptr, nullptr)))
        return E_FAIL;

    // The combinations on offer; the first accepted is used.
    D3DCAPS9 caps;
    state.d3d.GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
    const D3DFORMAT adapterFormat = D3DFMT_X8R8G8B8;
    const D3DFORMAT candidates[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};
    D3DFORMAT chosen = D3DFMT_UNKNOWN;
    // Without a callback the first candidate is taken. If the callback turns down both, the exit
    // code is 3.
    for (D3DFORMAT f : candidates) {
        if (!isDeviceAcceptable || isDeviceAcceptable(&caps, adapterFormat, f, windowed)) {
            chosen = f;
            break;
        }
    }
    if (chosen == D3DFMT_UNKNOWN) {
        state.exitCode = 3;
        return D3DERR_NOTAVAILABLE;
    }

    DeviceSettings settings;
    settings.AdapterOrdinal = adapter;
    settings.AdapterFormat = adapterFormat;
    settings.pp.BackBufferFormat = chosen;
    settings.pp.Windowed = windowed ? TRUE : FALSE;
    settings.pp.BackBufferWidth = static_cast<UINT>(width > 0 ? width : 640);
    settings.pp.BackBufferHeight = static_cast<UINT>(height > 0 ? height : 480);
    settings.pp.PresentationInterval =
        windowed ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_DEFAULT;
    // The callback may change any setting, the mode included, so the code below looks at the
    // settings and no longer at the arguments.
    if (modifyDeviceSettings) modifyDeviceSettings(&settings, &caps);
    if (!settings.pp.Windowed) {
        const D3DDISPLAYMODE mode = DesktopMode();
        settings.pp.BackBufferWidth = mode.Width;
        settings.pp.BackBufferHeight = mode.Height;
    } else {
        // Remembered so that leaving full screen can bring back this size.
        state.windowedWidth = settings.pp.BackBufferWidth;
        state.windowedHeight = settings.pp.BackBufferHeight;
    }

    state.context = SDL_GL_CreateContext(state.handle.window);
    if (!state.context) {
        state.exitCode = 4;
        return E_FAIL;
    }
    // The window has its final shape before the device is created, so the device starts on a
    // drawable that need not change at once.
    ShapeWindow(settings.pp);
    SDL_ShowWindow(state.handle.window);
    state.host = new Host;
    state.device = IDirect3DDevice9::Create(state.host, settings.pp, settings.BehaviorFlags);
    if (!state.device) {
        state.exitCode = 4;
        return E_FAIL;
    }
    // Stored before the three calls below, which read the settings and the device from the shared
    // state.
    state.settings = settings;
    UpdateBackBufferDesc();
    UpdateDeviceStats();
    ApplyWindowSettings();

    HRESULT hr = S_OK;
    if (state.deviceCreated) hr = state.deviceCreated(state.device, &state.backBuffer);
    DeviceEvent("DeviceCreated");
    if (FAILED(hr)) {
        DestroyDevice();
        state.exitCode = 5;
        return hr;
    }
    // Set before the reset, so that a failure there still leads to the destroyed callback at
    // teardown.
    state.objectsCreated = true;
    return ResetObjects();
}

HRESULT FrameworkChangeDevice(const DeviceSettings& wanted) {
    if (!state.device) return D3DERR_INVALIDCALL;
    DeviceSettings settings = wanted;
    if (!settings.pp.Windowed) {
        const D3DDISPLAYMODE mode = DesktopMode();
        settings.pp.BackBufferWidth = mode.Width;
        settings.pp.BackBufferHeight = mode.Height;
    } else if (settings.pp.BackBufferWidth == 0 || settings.pp.BackBufferHeight == 0) {
        // Refused before Lose, so an invalid size leaves the running device and its objects
        // untouched.
        return D3DERR_INVALIDCALL;
    } else {
        state.windowedWidth = settings.pp.BackBufferWidth;
        state.windowedHeight = settings.pp.BackBufferHeight;
    }
    // Every new back buffer is a loss followed by a reset.
    Lose();
    // The settings are stored before the window is reshaped and the device reset, so code reached
    // from those calls finds the new mode.
    state.settings = settings;
    ShapeWindow(settings.pp);
    const HRESULT hr = state.device->Reset(settings.pp);
    UpdateBackBufferDesc();
    // The stored size is the one the device reports, which may differ from the one asked for.
    state.settings.pp.BackBufferWidth = state.backBuffer.Width;
    state.settings.pp.BackBufferHeight = state.backBuffer.Height;
    ApplyWindowSettings();
    // The objects have been released and cannot be built again on this device, so the window is
    // asked to close with exit code 6.
    if (FAILED(hr)) {
        state.exitCode = 6;
        SendMessageW(&state.handle, WM_CLOSE, 0, 0);
        return hr;
    }
    return ResetObjects();
}

HRESULT FrameworkToggleFullScreen() {
    if (!state.device) return D3DERR_INVALIDCALL;
    DeviceSettings settings = state.settings;
    if (settings.pp.Windowed) {
        settings.pp.Windowed = FALSE;
        // No size is set here, because FrameworkChangeDevice takes the desktop's for full screen.
        // An 800x600 window thus goes to 1920x1080 on such a desktop and returns to the remembered
        // 800x600.
        settings.pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    } else {
        settings.pp.Windowed = TRUE;
        settings.pp.BackBufferWidth = state.windowedWidth;
        settings.pp.BackBufferHeight = state.windowedHeight;
        settings.pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    }
    return FrameworkChangeDevice(settings);
}

int FrameworkGetExitCode() {
    return state.exitCode;
}

void FrameworkShutdown() {
    state.shuttingDown = true;
    // The close message is sent only if the window has not been through it already.
    if (state.handle.window && !state.windowClosed) SendMessageW(&state.handle, WM_CLOSE, 0, 0);
    if (state.device) {
        // The callbacks and the device's own cleanup may call GL, which needs the context to be
        // current.
        state.host->MakeCurrent();
        DestroyDevice();
    }
    // Deleted after the device, which was created with this host and may use it until its end.
    delete state.host;
    state.host = nullptr;
    if (state.context) SDL_GL_DeleteContext(state.context);
    state.context = nullptr;
    SetWindowProcedure(nullptr);
    if (state.handle.window) SDL_DestroyWindow(state.handle.window);
    state.handle.window = nullptr;
    if (state.sdlStarted) {
        // Events still queued for the old window are gathered and thrown away, so a later start
        // does not receive them.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // SDL's video stays up for the life of the process: closing the display would unload the
    // GL driver, which some drivers do not survive being loaded twice in one process.

    // Ready to start again, as a new process would be (the exit handler stays registered).
    const bool registered = state.exitHandlerRegistered;
    const bool started = state.sdlStarted;
    const int exitCode = state.exitCode;
    // Destroying and rebuilding the state in place resets every field without a list to maintain.
    // Only the values saved above survive; the exit code is kept so that it can be asked for after
    // shutdown.
    state.~State();
    new (&state) State();
    state.exitHandlerRegistered = registered;
    state.sdlStarted = started;
    state.exitCode = exitCode;
}

// ---------------------------------------------------------------------------------------------
// State

IDirect3DDevice9* FrameworkGetDevice() {
    return state.device;
}
IDirect3D9* FrameworkGetD3DObject() {
    return &state.d3d;
}
const D3DSURFACE_DESC* FrameworkGetBackBufferDesc() {
    // The address stays the same across resets, while the contents change with each one.
    return &state.backBuffer;
}
DeviceSettings FrameworkGetDeviceSettings() {
    return state.settings;
}
HWND FrameworkGetWindow() {
    // The handle object exists at all times, so the inner window decides whether there is anything
    // to return.
    return state.handle.window ? &state.handle : nullptr;
}
bool FrameworkIsWindowed() {
    return state.settings.pp.Windowed != FALSE;
}
