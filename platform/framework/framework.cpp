/*
 * Runs a program's window, device and frame loop on SDL and OpenGL behind a Direct3D 9 style
 * device and Windows style messages. Creating the device makes the window, and making the window
 * starts SDL, where that has not been done yet. SDL events and posted messages both end in one
 * window procedure, which feeds the program's callbacks; when no message waits, an idle step
 * advances the clock, then moves and draws a frame. Device objects pass through created, reset,
 * lost and destroyed in that order, and a change of size or mode is a loss followed by a reset.
 * All of it works on the single object S, without locks, and shutdown rebuilds S so that another
 * start can follow.
 */
#include "platform/framework/framework.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>
#define GL_GLEXT_PROTOTYPES 0
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cwchar>

#include "platform/framework/dialog.h"
#include "platform/framework/keys.h"
#include "platform/framework/pacing.h"
#include "platform/framework/settings_dialog.h"
#include "platform/framework/testing.h"

// What an HWND points to here. The one in use lives inside S, so its address stays the same while
// the SDL window inside it comes and goes.
struct WindowHandle {
    SDL_Window* window = nullptr;
};

namespace {

constexpr float kMaxFrameTime = 0.25f;  // a stall never arrives as one huge step
constexpr int kRestingWaitMs = 100;     // at rest, the longest wait for a window event

class Host;

// The initial values are the state of a fresh start, because shutdown rebuilds the object in
// place. A new field therefore needs one, and a value that must outlive a shutdown has to be saved
// and put back there by hand.
struct FrameworkState {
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
    // Owned here and lent to the device, so it is deleted after the device.
    Host* host = nullptr;
    IDirect3D9 d3d;
    IDirect3DDevice9* device = nullptr;
    // What the device was last asked for, with the back-buffer size corrected to what a reset
    // really gave.
    DeviceSettings settings;
    // A copy of the device's own description, refreshed after creation and after each reset. Mouse
    // scaling and the resize test work from it, and the callbacks get its address.
    D3DSURFACE_DESC backBuffer;
    // The last size used in a window, brought back when full screen is left.
    UINT windowedWidth = 640, windowedHeight = 480;
    bool objectsCreated = false;    // device-created callback has succeeded
    bool objectsReset = false;      // device-reset callback has succeeded, no loss since
    bool fullScreenWindow = false;  // shaped for full screen
    bool minimized = false;
    bool hidden = false;   // unmapped or hidden by the window system
    bool resting = false;  // minimised or hidden: time and rendering paused, the loop waits
    // Ends the loop and stops the idle steps. Creating a new window clears it.
    bool windowClosed = false;
    bool shuttingDown = false;
    int exitCode = 0;

    // Pauses are counted, so they nest: time or drawing goes on only when its count is back at
    // zero.
    int timePauses = 0;
    int renderingPauses = 0;
    PresentPacer pacer{SteadySeconds, SleepUntilSteady};
    // Counter reading at the last step; it means nothing until timerStarted is set.
    Uint64 lastCounter = 0;
    bool timerStarted = false;
    double time = 0.0;       // the application's time: stands while paused
    double clockTime = 0.0;  // the framework's own clock: never paused
    float elapsed = 0.0f;
    float fps = 0.0f;
    // The value of clockTime at which the present count of frames began.
    double fpsSince = 0.0;
    int fpsFrames = 0;
    WCHAR frameStats[256] = L"";
    WCHAR deviceStats[256] = L"";

    bool showSettingsDialog = false;
    // Indexed by virtual key: true while the last message for that key was a down. KeyMessage is
    // the one place that writes it.
    bool held[256] = {};
    int mouseButtons = 0;  // MK_ flags

    // Test hooks.
    float fixedFrameTime = 0.0f;
    int closeAfterFrames = 0;
    int framesRun = 0;
    std::function<void(int)> frameHook;
    std::function<void(const char*)> deviceHook;
};

// Since shutdown destroys and rebuilds this object at the same address, pointers handed out to its
// handle and its back-buffer description still point at live storage afterwards.
FrameworkState S;

// Null until FrameworkCreateDevice has made a context and looked them up, so nothing can be
// presented earlier.
PFNGLBINDFRAMEBUFFERPROC glBindFramebufferF;
PFNGLBLITFRAMEBUFFERPROC glBlitFramebufferF;

// Lets a program that simply returns still have its device objects released. After an explicit
// shutdown the pointers are null and this second pass skips them.
void ExitHandler() {
    FrameworkShutdown();
}

// When the display goes away there is no window left to close or device to release: every
// call that would (at exit too) waits on the display for ever. End at once.
int DisplayLost(Display*) {
    // _exit runs neither the atexit handlers nor static destructors, so ExitHandler is not entered
    // on the dead display.
    _exit(1);
}

// Registers the handler on first use. Exit work runs in reverse order, so a handler registered
// after S was built is called before S is destroyed.
void EnsureState() {
    if (S.exitHandlerRegistered) return;
    S.exitHandlerRegistered = true;
    std::atexit(ExitHandler);
}

// Tells the test hook which stage was reached. It comes after the program's own callback for that
// stage, and comes even when no such callback is set.
void DeviceEvent(const char* name) {
    if (S.deviceHook) S.deviceHook(name);
}

// How the device reaches the window.
class Host final : public DeviceHost {
  public:
    // GL calls act on the current context, so this has to run before GL objects are used or
    // released. It does nothing until both the window and the context exist.
    void MakeCurrent() override {
        if (S.handle.window && S.context) SDL_GL_MakeCurrent(S.handle.window, S.context);
    }
    bool IsMinimized() const override { return S.minimized; }
    void ShowCursor(bool show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }
    // Scales back-buffer pixels to window pixels, the reverse of ToBackBuffer: x 400 of an 800
    // wide back buffer lands at 640 in a 1280 wide window. The lower bound of 1 keeps an empty
    // description from dividing by zero.
    void SetCursorPosition(int x, int y) override {
        int w = 0, h = 0;
        SDL_GetWindowSize(S.handle.window, &w, &h);
        const int bw = static_cast<int>(std::max(1u, S.backBuffer.Width));
        const int bh = static_cast<int>(std::max(1u, S.backBuffer.Height));
        SDL_WarpMouseInWindow(S.handle.window, x * w / bw, y * h / bh);
    }
    // Only the draw binding is set here and the first argument is unused, so the blit reads
    // whichever framebuffer the caller left bound for reading. The caller must have bound the
    // finished picture there.
    void Present(unsigned, UINT width, UINT height) override {
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(S.handle.window, &dw, &dh);
        glBindFramebufferF(GL_DRAW_FRAMEBUFFER, 0);
        // At equal sizes each pixel is copied as it is; smoothing is used only when the picture is
        // stretched.
        const bool same = dw == static_cast<int>(width) && dh == static_cast<int>(height);
        glBlitFramebufferF(0, 0, static_cast<GLint>(width), static_cast<GLint>(height), 0, 0, dw,
                           dh, GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
        SDL_GL_SwapWindow(S.handle.window);
    }
};

void UpdateBackBufferDesc() {
    if (S.device) S.device->GetBackBufferDesc(&S.backBuffer);
}

// The text is made when a device is created; a later reset leaves it as it stands.
void UpdateDeviceStats() {
    if (!S.device) {
        S.deviceStats[0] = L'\0';
        return;
    }
    const std::wstring renderer = Utf8ToWide(S.device->RendererName());
    const bool software = S.settings.BehaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    // In standard wide formatting %ls takes a wide string, while a plain %s would read narrow
    // bytes.
    std::swprintf(S.deviceStats, std::size(S.deviceStats), L"OpenGL (%ls vp): %ls",
                  software ? L"sw" : L"hw", renderer.c_str());
}

// Cursor and swap interval follow the settings: in full screen the cursor shows as the cursor
// settings say and is kept inside the window; in a window it is free.
void ApplyWindowSettings() {
    const D3DPRESENT_PARAMETERS& pp = S.settings.pp;
    // Any interval but immediate counts as vsync and becomes a swap interval of 1, so longer
    // intervals also swap at every refresh.
    const bool vsync = pp.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
    SDL_GL_SetSwapInterval(vsync ? 1 : 0);
    SDL_DisplayMode mode{};
    // Zero when the query fails, which is also how SDL writes a rate it does not know.
    const int refresh =
        SDL_GetWindowDisplayMode(S.handle.window, &mode) == 0 ? mode.refresh_rate : 0;
    S.pacer.Reset(vsync, refresh);
    if (pp.Windowed) {
        SDL_SetWindowGrab(S.handle.window, SDL_FALSE);
        SDL_ShowCursor(SDL_ENABLE);
    } else {
        SDL_SetWindowGrab(S.handle.window, S.clipCursorFullScreen ? SDL_TRUE : SDL_FALSE);
        SDL_ShowCursor(S.showCursorFullScreen ? SDL_ENABLE : SDL_DISABLE);
    }
}

// The desktop size of the display the window is on, or of the first display while there is no
// window. Full screen takes this size whatever back buffer was asked for.
D3DDISPLAYMODE DesktopMode() {
    D3DDISPLAYMODE mode;
    SDL_DisplayMode dm{};
    // SDL returns a negative index on failure; the first display is used then.
    const int display =
        S.handle.window ? std::max(0, SDL_GetWindowDisplayIndex(S.handle.window)) : 0;
    if (SDL_GetDesktopDisplayMode(display, &dm) == 0) {
        mode.Width = static_cast<UINT>(dm.w);
        mode.Height = static_cast<UINT>(dm.h);
        mode.RefreshRate = static_cast<UINT>(dm.refresh_rate);
    } else {
        mode.Width = 640;
        mode.Height = 480;
    }
    return mode;
}

// Whether a window manager looks after the window's display. Without one nothing answers a
// request for full screen, and SDL waits a tenth of a second for the answer each time.
bool HasWindowManager() {
    SDL_SysWMinfo info;
    // SDL fills the structure only when the caller has first stated which version of it was
    // compiled in.
    SDL_VERSION(&info.version);
    // Away from X11 the question does not arise, so the answer is yes and SDL gets the full-screen
    // request.
    if (!SDL_GetWindowWMInfo(S.handle.window, &info) || info.subsystem != SDL_SYSWM_X11)
        return true;
    Display* display = info.info.x11.display;
    // With True the atom is looked up but not created. If the server does not know the name,
    // nobody can have set the property.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found =
        XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        type == XA_WINDOW && count == 1;
    // Xlib allocates the reply, so it is freed whether or not the test above passed.
    if (data) XFree(data);
    return found;
}

// Brings the window to the settings' mode and size.
void ShapeWindow(const D3DPRESENT_PARAMETERS& pp) {
    SDL_Window* w = S.handle.window;
    const int display = std::max(0, SDL_GetWindowDisplayIndex(w));
    const bool wasFullScreen = S.fullScreenWindow;
    if (pp.Windowed) {
        S.fullScreenWindow = false;
        // Full screen is left before the size is read, so that the comparison sees the window's
        // own size.
        if (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(w, 0);
        int cw = 0, ch = 0;
        SDL_GetWindowSize(w, &cw, &ch);
        // A resize by the user arrives here with the size the window already has; asking for it
        // again would be a needless request to the window system.
        if (cw != static_cast<int>(pp.BackBufferWidth) ||
            ch != static_cast<int>(pp.BackBufferHeight))
            SDL_SetWindowSize(w, static_cast<int>(pp.BackBufferWidth),
                              static_cast<int>(pp.BackBufferHeight));
        // Only the way back from full screen centres the window. A plain resize leaves it where it
        // stands.
        if (wasFullScreen)
            SDL_SetWindowPosition(w, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                                  SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    } else {
        // A window manager makes a full-screen window cover its display; a bare X server
        // has none, so the window first takes the display's bounds itself and the picture
        // fills the screen either way.
        S.fullScreenWindow = true;
        SDL_Rect bounds{};
        // Done on the way in only; a further change within full screen finds the bounds already
        // taken.
        if (!wasFullScreen && SDL_GetDisplayBounds(display, &bounds) == 0) {
            SDL_SetWindowPosition(w, bounds.x, bounds.y);
            SDL_SetWindowSize(w, bounds.w, bounds.h);
        }
        if (HasWindowManager()) SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
}

// Releases what a successful reset made. The flag goes down before the callbacks run, so a
// repeated or nested call does nothing and each reset is answered by one loss at most.
// FrameworkChangeDevice and DestroyDevice can therefore call it without asking first.
void Lose() {
    if (S.objectsReset) {
        S.objectsReset = false;
        SettingsDialogOnLostDevice();
        DialogResourcesOnLostDevice();
        if (S.deviceLost) S.deviceLost();
        DeviceEvent("DeviceLost");
    }
}

// Brings back everything that depends on the back buffer, for a new device and after every device
// reset alike. The framework's dialog resources go first, so they are ready when the program's
// callback runs. S.backBuffer must be up to date before the call, because both the dialog and the
// callback get their size from it.
HRESULT ResetObjects() {
    HRESULT hr = S_OK;
    DialogResourcesOnResetDevice(S.device);
    SettingsDialogOnResetDevice(S.backBuffer.Width, S.backBuffer.Height);
    if (S.deviceReset) hr = S.deviceReset(S.device, &S.backBuffer);
    DeviceEvent("DeviceReset");
    if (FAILED(hr)) {
        // What the failed reset made is released again; the program cannot go on drawing.
        S.objectsReset = true;
        Lose();
        S.exitCode = 6;
        SendMessageW(&S.handle, WM_CLOSE, 0, 0);
        return hr;
    }
    S.objectsReset = true;
    return S_OK;
}

// Undoes the stages in reverse: reset objects, created objects, shared dialog resources, then the
// device. If the created callback failed, objectsCreated is still false and the destroyed callback
// is not run for it.
void DestroyDevice() {
    if (!S.device) return;
    Lose();
    if (S.objectsCreated) {
        S.objectsCreated = false;
        SettingsDialogOnDestroyDevice();
        if (S.deviceDestroyed) S.deviceDestroyed();
        DeviceEvent("DeviceDestroyed");
    }
    DialogResourcesOnDestroyDevice();
    delete S.device;
    S.device = nullptr;
    S.backBuffer = D3DSURFACE_DESC{};
}

// Back-buffer pixels from window pixels (the back buffer is stretched over the window).
void ToBackBuffer(int wx, int wy, int& bx, int& by) {
    int w = 0, h = 0;
    SDL_GetWindowSize(S.handle.window, &w, &h);
    // The product is formed in 64 bits and the division drops the fraction: window x 641 of 1280
    // over an 800 wide back buffer gives 400. A window without size passes the value through.
    bx = w > 0 ? static_cast<int>(static_cast<long long>(wx) * S.backBuffer.Width / w) : wx;
    by = h > 0 ? static_cast<int>(static_cast<long long>(wy) * S.backBuffer.Height / h) : wy;
}

// ---------------------------------------------------------------------------------------------
// Messages

// Minimised or hidden, the window rests: time and rendering take one pause level, given back
// when it shows again.
void UpdateResting() {
    // WM_CLOSE sets windowClosed before it hides the window, so the hidden event that follows does
    // not count as rest.
    const bool rest = (S.minimized || S.hidden) && !S.windowClosed;
    // Only a change goes on, so a window that is both minimised and hidden takes one pause level
    // and later gives one back.
    if (rest == S.resting) return;
    S.resting = rest;
    FrameworkPause(rest, rest);
}

bool IsKeyMessage(UINT m) {
    return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP;
}
// Relies on the Windows numbering, where the mouse messages form one unbroken run. The wheel lies
// inside it; the double click of an X button lies just past its end.
bool IsMouseMessage(UINT m) {
    return m >= WM_MOUSEMOVE && m <= WM_XBUTTONUP;
}

// Where translated SDL events and posted messages meet. The key or mouse callback runs first, then
// msgProc, then the framework's own handling of close and size. While the settings dialog is open
// it takes their place, and neither the callbacks nor msgProc see any message.
LRESULT FrameworkWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (S.showSettingsDialog) {
        // The dialog takes every message; only the window's own ones go on below.
        SettingsDialogMsgProc(window, message, wParam, lParam);
        // Input ends here while the dialog is open, but close and size messages still reach the
        // switch.
        if (IsKeyMessage(message) || IsMouseMessage(message) || message == WM_CHAR) return 0;
    } else {
        if (IsKeyMessage(message) && S.keyboard) {
            const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
            // Bit 29 of lParam is the Alt state, as KeyMessage packs it.
            const bool alt = (static_cast<std::uintptr_t>(lParam) >> 29) & 1;
            S.keyboard(static_cast<UINT>(wParam), down, alt);
        }
        // The buttons are read from the tracked state and not from wParam, so a posted mouse
        // message also reports the buttons last seen in SDL events.
        if (IsMouseMessage(message) && S.mouse && (message != WM_MOUSEMOVE || S.mouseMoves)) {
            const int wheel = message == WM_MOUSEWHEEL ? GET_WHEEL_DELTA_WPARAM(wParam) : 0;
            S.mouse(S.mouseButtons & MK_LBUTTON, S.mouseButtons & MK_RBUTTON,
                    S.mouseButtons & MK_MBUTTON, S.mouseButtons & MK_XBUTTON1,
                    S.mouseButtons & MK_XBUTTON2, wheel, GET_X_LPARAM(lParam),
                    GET_Y_LPARAM(lParam));
        }
        // The input callbacks have run by now, so the flag cannot take input away from them. What
        // it does skip is the switch below, which lets a program refuse a close or a resize.
        if (S.msgProc) {
            bool noFurtherProcessing = false;
            const LRESULT result = S.msgProc(window, message, wParam, lParam, &noFurtherProcessing);
            if (noFurtherProcessing) return result;
        }
    }
    switch (message) {
        case WM_CLOSE:
            // The window goes out of sight at once; it and the device live on until the
            // clean-up, so that what the program frees afterwards is freed in order.
            if (!S.windowClosed) {
                S.windowClosed = true;
                // At shut-down the window is destroyed next anyway; hiding it waits on the
                // window system, which may be gone by then.
                if (S.handle.window && !S.shuttingDown) SDL_HideWindow(S.handle.window);
            }
            return 0;
        case WM_SIZE:
            if (wParam == SIZE_MINIMIZED) {
                S.minimized = true;
                UpdateResting();
            } else {
                S.minimized = false;
                UpdateResting();
                // Width and height travel as two 16-bit halves, low half first, as MAKELPARAM
                // packed them.
                const UINT w = LOWORD(static_cast<std::uintptr_t>(lParam));
                const UINT h = HIWORD(static_cast<std::uintptr_t>(lParam));
                // A new client size in a window is a new back buffer; a zero size is none.
                if (S.device && S.settings.pp.Windowed && w > 0 && h > 0 &&
                    (w != S.backBuffer.Width || h != S.backBuffer.Height)) {
                    // Comparing with the back buffer is what stops a circle: changing the device
                    // may resize the window, and the size event this causes then matches and ends
                    // here. Full screen does not get this far, as its back buffer follows the
                    // desktop.
                    DeviceSettings changed = S.settings;
                    changed.pp.BackBufferWidth = w;
                    changed.pp.BackBufferHeight = h;
                    FrameworkChangeDevice(changed);
                }
            }
            return 0;
        default:
            return 0;
    }
}

void Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    FrameworkWindowProcedure(&S.handle, message, wParam, lParam);
}

// Packs a key change as Windows does: a repeat count of 1, bit 29 for Alt, bit 30 for a key that
// was down before, bit 31 for a release. The first press of a plain key gives 1 and its release
// 0xC0000001. Codes outside 1 to 255 are dropped, which also keeps the index into held in range.
void KeyMessage(UINT vk, bool down, bool repeat, bool alt) {
    if (vk == 0 || vk > 255) return;
    const bool wasHeld = S.held[vk];
    S.held[vk] = down;
    std::uintptr_t lp = 1;  // repeat count
    if (alt) lp |= 1u << 29;
    if (down && (repeat || wasHeld)) lp |= 1u << 30;
    if (!down) lp |= (1u << 30) | (1u << 31);
    // Alt itself, any key pressed with Alt, and F10 even alone travel as system key messages, as
    // on Windows.
    const bool system = alt || vk == VK_MENU || vk == VK_F10;
    const UINT message =
        down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    Dispatch(message, vk, static_cast<LPARAM>(lp));
}

// A key held when the window loses focus gets its key-up.
void ReleaseHeldKeys() {
    // The releases go out without the Alt bit. KeyMessage clears each flag on the way, so a second
    // call sends nothing.
    for (UINT vk = 1; vk < 256; ++vk)
        if (S.held[vk]) KeyMessage(vk, false, false, false);
}

// An unknown button gives 0, which leaves the tracked buttons unchanged whether it is set or
// cleared.
WPARAM MouseFlag(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return MK_LBUTTON;
        case SDL_BUTTON_RIGHT:
            return MK_RBUTTON;
        case SDL_BUTTON_MIDDLE:
            return MK_MBUTTON;
        case SDL_BUTTON_X1:
            return MK_XBUTTON1;
        case SDL_BUTTON_X2:
            return MK_XBUTTON2;
        default:
            return 0;
    }
}

// The window an event belongs to; 0 for events of no window.
Uint32 WindowOf(const SDL_Event& e) {
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return e.key.windowID;
        case SDL_MOUSEMOTION:
            return e.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return e.button.windowID;
        case SDL_MOUSEWHEEL:
            return e.wheel.windowID;
        case SDL_WINDOWEVENT:
            return e.window.windowID;
        default:
            return 0;
    }
}

// Turns an SDL event into one window message or none; only a loss of focus sends more, the key
// releases first. Mouse positions go out in back-buffer pixels, sizes in window pixels.
void Translate(const SDL_Event& e) {
    // What is left of an earlier window is not this window's business.
    const Uint32 id = WindowOf(e);
    // Events without a window, such as a quit, pass this test.
    if (id != 0 && S.handle.window && id != SDL_GetWindowID(S.handle.window)) return;
    switch (e.type) {
        // SDL follows the close of the last window with a quit, so WM_CLOSE can come twice; the
        // second finds windowClosed set and hides nothing again.
        case SDL_QUIT:
            Dispatch(WM_CLOSE, 0, 0);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            KeyMessage(VirtualKeyOf(e.key.keysym), e.type == SDL_KEYDOWN, e.key.repeat != 0,
                       (e.key.keysym.mod & KMOD_ALT) != 0);
            break;
        case SDL_MOUSEMOTION: {
            int x, y;
            ToBackBuffer(e.motion.x, e.motion.y, x, y);
            Dispatch(WM_MOUSEMOVE, static_cast<WPARAM>(S.mouseButtons), MAKELPARAM(x, y));
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int x, y;
            ToBackBuffer(e.button.x, e.button.y, x, y);
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            const WPARAM flag = MouseFlag(e.button.button);
            // The state changes before the message is built, so a press carries its own flag and a
            // release no longer does.
            if (down)
                S.mouseButtons |= static_cast<int>(flag);
            else
                S.mouseButtons &= ~static_cast<int>(flag);
            UINT message = 0;
            switch (e.button.button) {
                case SDL_BUTTON_LEFT:
                    // SDL counts quick presses. Only a count of exactly 2 makes a double-click
                    // message, so a third press is a plain down again.
                    message = down ? (e.button.clicks == 2 ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN)
                                   : WM_LBUTTONUP;
                    break;
                case SDL_BUTTON_RIGHT:
                    message = down ? (e.button.clicks == 2 ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN)
                                   : WM_RBUTTONUP;
                    break;
                case SDL_BUTTON_MIDDLE:
                    message = down ? (e.button.clicks == 2 ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN)
                                   : WM_MBUTTONUP;
                    break;
                // The remaining buttons have no double click here: a second quick press is another
                // down.
                default:
                    message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP;
                    break;
            }
            Dispatch(message, static_cast<WPARAM>(S.mouseButtons), MAKELPARAM(x, y));
            break;
        }
        case SDL_MOUSEWHEEL: {
            int wx = 0, wy = 0, x, y;
            // The position is the mouse's present one from SDL's state, not one stored in the
            // event.
            SDL_GetMouseState(&wx, &wy);
            ToBackBuffer(wx, wy, x, y);
            // One notch is one WHEEL_DELTA. The cast to WORD keeps the low 16 bits, so a notch of
            // -120 travels as 0xFF88 and reads back as a signed value.
            const int delta = e.wheel.y * WHEEL_DELTA;
            const WPARAM wp = (static_cast<WPARAM>(static_cast<WORD>(delta)) << 16) |
                              static_cast<WPARAM>(S.mouseButtons);
            Dispatch(WM_MOUSEWHEEL, wp, MAKELPARAM(x, y));
            break;
        }
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    Dispatch(WM_CLOSE, 0, 0);
                    break;
                // SDL sends this for sizes set by the program as well as by the user; the WM_SIZE
                // handling sorts out those that change nothing.
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    Dispatch(WM_SIZE, SIZE_RESTORED, MAKELPARAM(e.window.data1, e.window.data2));
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    Dispatch(WM_SIZE, SIZE_MINIMIZED, 0);
                    break;
                // This event carries no size, so it is read from the window. If the size changed
                // meanwhile, the back buffer follows.
                case SDL_WINDOWEVENT_RESTORED: {
                    int w = 0, h = 0;
                    SDL_GetWindowSize(S.handle.window, &w, &h);
                    Dispatch(WM_SIZE, SIZE_RESTORED, MAKELPARAM(w, h));
                    break;
                }
                // The key-ups go out before the program hears that it has lost the focus.
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    ReleaseHeldKeys();
                    Dispatch(WM_ACTIVATEAPP, FALSE, 0);
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    Dispatch(WM_ACTIVATEAPP, TRUE, 0);
                    break;
                case SDL_WINDOWEVENT_HIDDEN:
                case SDL_WINDOWEVENT_SHOWN:
                    // Kept apart from minimized, so that showing a window that is still minimised
                    // does not end its rest.
                    S.hidden = e.window.event == SDL_WINDOWEVENT_HIDDEN;
                    UpdateResting();
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
}

// Handles one waiting message; false when none waits.
bool PumpOneMessage() {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // Posted messages go ahead of SDL events. A handler that posts a new one every time would
    // therefore hold off both input and idle steps.
    if (TakePostedMessage(window, message, wParam, lParam)) {
        FrameworkWindowProcedure(window, message, wParam, lParam);
        return true;
    }
    SDL_Event e;
    if (SDL_PollEvent(&e)) {
        Translate(e);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// The idle step

void AdvanceClock() {
    // Two clocks move here. clockTime takes the whole step even while paused; time takes it after
    // the cap, and not at all while paused. A stall of 2 seconds thus adds 2 to clockTime but only
    // 0.25 to time.
    float step;
    if (S.fixedFrameTime > 0.0f) {
        step = S.fixedFrameTime;
    } else {
        const Uint64 now = SDL_GetPerformanceCounter();
        // The first step has no earlier reading to measure from, so it is zero long.
        if (!S.timerStarted) {
            S.lastCounter = now;
            S.timerStarted = true;
        }
        step = static_cast<float>(static_cast<double>(now - S.lastCounter) /
                                  static_cast<double>(SDL_GetPerformanceFrequency()));
        // Taken over during a pause as well, so no saved-up time arrives when the pause ends.
        S.lastCounter = now;
    }
    S.clockTime += step;
    step = std::clamp(step, 0.0f, kMaxFrameTime);
    if (S.timePauses > 0) step = 0.0f;
    S.elapsed = step;
    S.time += step;

    ++S.fpsFrames;
    // The rate is renewed about once a second and divided by the true length of the interval: 61
    // steps in 1.02 seconds give 59.8. It counts idle steps, drawn or not.
    if (S.clockTime - S.fpsSince >= 1.0) {
        S.fps = static_cast<float>(S.fpsFrames / (S.clockTime - S.fpsSince));
        S.fpsSince = S.clockTime;
        S.fpsFrames = 0;
    }
}

// Presents the frame; with the real clock, no faster than the display where the driver does
// not wait for it. A fixed clock (a test's) steps frames as fast as they come.
void PresentFrame() {
    const bool paced = S.fixedFrameTime <= 0.0f;
    if (paced) S.pacer.BeforePresent();
    S.device->Present();
    if (paced) S.pacer.AfterPresent();
}

// One frame: the clock, then either the settings dialog alone or the program's move and render,
// then the test hooks. With the dialog open frame move is not called, though time goes on unless
// it is paused. A step counts even when nothing was drawn, so a limit on frames also runs out at
// rest.
void IdleStep() {
    if (!S.device || S.windowClosed) return;
    AdvanceClock();
    // Nothing is drawn or presented at rest, whatever the pause levels say.
    if (S.showSettingsDialog) {
        if (!S.resting) {
            S.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
            if (SUCCEEDED(S.device->BeginScene())) {
                SettingsDialogRender(S.device, S.elapsed);
                S.device->EndScene();
            }
            PresentFrame();
        }
    } else {
        // Frame move is called in a pause and at rest too; with time paused it gets an elapsed
        // time of zero.
        if (S.frameMove) S.frameMove(S.device, S.time, S.elapsed);
        // A close asked for during frame move ends the loop before anything more is drawn.
        if (!S.windowClosed && S.renderingPauses == 0 && !S.resting && S.device) {
            if (S.frameRender) S.frameRender(S.device, S.time, S.elapsed);
            PresentFrame();
        }
    }
    ++S.framesRun;
    if (S.frameHook) S.frameHook(S.framesRun);
    if (S.closeAfterFrames > 0 && S.framesRun >= S.closeAfterFrames && !S.windowClosed)
        SendMessageW(&S.handle, WM_CLOSE, 0, 0);
}

// Messages first; an idle step only when none waits. At rest an idle step comes only after a
// wait for a window event has run out, so a window out of sight costs next to nothing. Stops
// after `frames` idle steps (negative: never) or when the window closes.
bool RunLoop(int frames) {
    int done = 0;
    while (!S.windowClosed) {
        if (PumpOneMessage()) continue;
        // Tested only when no message waits, so a call for 0 frames still handles all waiting
        // events before it returns.
        if (frames >= 0 && done >= frames) return true;
        if (S.resting) {
            SDL_Event e;
            // An event that arrives ends the wait early and is handled at once, so a window being
            // restored need not wait out the full time.
            if (SDL_WaitEventTimeout(&e, kRestingWaitMs)) {
                Translate(e);
                continue;
            }
        }
        IdleStep();
        ++done;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Registration

void FrameworkSetCallbackDeviceCreated(FrameworkCallbackDeviceCreated c) {
    // Callbacks live in S and shutdown clears them, so they have to be registered again before
    // another start.
    EnsureState(), S.deviceCreated = c;
}
void FrameworkSetCallbackDeviceReset(FrameworkCallbackDeviceReset c) {
    EnsureState(), S.deviceReset = c;
}
void FrameworkSetCallbackDeviceLost(FrameworkCallbackDeviceLost c) {
    EnsureState(), S.deviceLost = c;
}
void FrameworkSetCallbackDeviceDestroyed(FrameworkCallbackDeviceDestroyed c) {
    EnsureState(), S.deviceDestroyed = c;
}
void FrameworkSetCallbackMsgProc(FrameworkCallbackMsgProc c) {
    EnsureState(), S.msgProc = c;
}
void FrameworkSetCallbackKeyboard(FrameworkCallbackKeyboard c) {
    EnsureState(), S.keyboard = c;
}
void FrameworkSetCallbackMouse(FrameworkCallbackMouse c, bool includeMouseMove) {
    // Without includeMouseMove the callback still gets buttons and the wheel; only plain moves are
    // held back.
    EnsureState();
    S.mouse = c;
    S.mouseMoves = includeMouseMove;
}
void FrameworkSetCallbackFrameRender(FrameworkCallbackFrameRender c) {
    EnsureState(), S.frameRender = c;
}
void FrameworkSetCallbackFrameMove(FrameworkCallbackFrameMove c) {
    EnsureState(), S.frameMove = c;
}

// Only stores the wishes; they take effect the next time ApplyWindowSettings runs.
void FrameworkSetCursorSettings(bool show, bool clip) {
    EnsureState();
    S.showCursorFullScreen = show;
    S.clipCursorFullScreen = clip;
}

// ---------------------------------------------------------------------------------------------
// Start, loop, end

HRESULT FrameworkInit(bool, bool, bool) {
    EnsureState();
    // Under a file-size limit a write then fails, and the save says so, instead of the signal
    // ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // SDL starts once in a process: shutdown leaves its video running and carries this flag over.
    if (!S.sdlStarted) {
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            S.exitCode = 1;
            return E_FAIL;
        }
        S.sdlStarted = true;
        const char* driver = SDL_GetCurrentVideoDriver();
        // The handler belongs to Xlib, so it is set only when SDL really runs on X11.
        if (driver && SDL_strcmp(driver, "x11") == 0) XSetIOErrorHandler(DisplayLost);
    }
    // A new start forgets the failure code of the run before.
    S.exitCode = 0;
    return S_OK;
}

HRESULT FrameworkCreateWindow(const WCHAR* title, HINSTANCE, HICON, HMENU, int x, int y) {
    if (!S.sdlStarted && FAILED(FrameworkInit(false, false, false))) return E_FAIL;
    // A second call keeps the window there is, with its title and place.
    if (S.handle.window) return S_OK;
    // SDL reads these attributes when it makes the window and the context, so they have to be set
    // before either.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);  // depth lives in the back buffer's framebuffer
    const int px = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : x;
    const int py = y == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : y;
    // Made hidden, because its real size and mode are known only once FrameworkCreateDevice has
    // settled the settings.
    S.handle.window =
        SDL_CreateWindow(WideToUtf8(title).c_str(), px, py, 640, 480,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!S.handle.window) {
        S.exitCode = 2;
        return E_FAIL;
    }
    S.windowClosed = false;
    SetWindowProcedure(FrameworkWindowProcedure);
    return S_OK;
}

// Goes through the stages in order: format, settings, GL context, window shape, device, then the
// created and reset callbacks. A failed stage leaves its number in the exit code. What was already
// made stays until FrameworkShutdown, except that a failed created callback destroys the device at
// once.
HRESULT FrameworkCreateDevice(UINT adapter, bool windowed, int width, int height,
                              FrameworkCallbackIsDeviceAcceptable isDeviceAcceptable,
                              FrameworkCallbackModifyDeviceSettings modifyDeviceSettings) {
    if (S.device) return S_OK;
    if (!S.handle.window && FAILED(FrameworkCreateWindow(L"", nullptr, nullptr, nullptr)))
        return E_FAIL;

    // The combinations on offer; the first accepted is used.
    D3DCAPS9 caps;
    S.d3d.GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
    const D3DFORMAT adapterFormat = D3DFMT_X8R8G8B8;
    // The order is the preference: the format without alpha is offered first, and without a
    // callback it is simply taken.
    const D3DFORMAT candidates[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};
    D3DFORMAT chosen = D3DFMT_UNKNOWN;
    for (D3DFORMAT f : candidates) {
        if (!isDeviceAcceptable || isDeviceAcceptable(&caps, adapterFormat, f, windowed)) {
            chosen = f;
            break;
        }
    }
    if (chosen == D3DFMT_UNKNOWN) {
        S.exitCode = 3;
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
    // The program changes the settings after the defaults are in and before the size is settled,
    // so in full screen the desktop size replaces any size it sets.
    if (modifyDeviceSettings) modifyDeviceSettings(&settings, &caps);
    if (!settings.pp.Windowed) {
        const D3DDISPLAYMODE mode = DesktopMode();
        settings.pp.BackBufferWidth = mode.Width;
        settings.pp.BackBufferHeight = mode.Height;
    } else {
        // Recorded after the program's changes, so the size to come back to is the one really
        // used. A start in full screen leaves 640 by 480 here.
        S.windowedWidth = settings.pp.BackBufferWidth;
        S.windowedHeight = settings.pp.BackBufferHeight;
    }

    S.context = SDL_GL_CreateContext(S.handle.window);
    // Framebuffer objects entered the GL core after the 2.1 asked for above, so the functions are
    // fetched by name. The lookup needs the context made just before, and without either function
    // no frame could be shown.
    glBindFramebufferF =
        reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    glBlitFramebufferF =
        reinterpret_cast<PFNGLBLITFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBlitFramebuffer"));
    if (!S.context || !glBindFramebufferF || !glBlitFramebufferF) {
        S.exitCode = 4;
        return E_FAIL;
    }
    ShapeWindow(settings.pp);
    SDL_ShowWindow(S.handle.window);
    S.host = new Host;
    S.device = IDirect3DDevice9::Create(S.host, settings.pp, settings.BehaviorFlags);
    if (!S.device) {
        S.exitCode = 4;
        return E_FAIL;
    }
    // Stored before the calls below, because the device text and the window settings are worked
    // out from S.settings.
    S.settings = settings;
    UpdateBackBufferDesc();
    UpdateDeviceStats();
    ApplyWindowSettings();

    HRESULT hr = S_OK;
    if (S.deviceCreated) hr = S.deviceCreated(S.device, &S.backBuffer);
    DeviceEvent("DeviceCreated");
    if (FAILED(hr)) {
        DestroyDevice();
        S.exitCode = 5;
        return hr;
    }
    // Set before the reset, so that the destroyed callback still runs later if that reset fails.
    S.objectsCreated = true;
    return ResetObjects();
}

// The one way to a new size or mode, used by window resizes and by the full-screen toggle. The
// order matters: the program's objects are released first, then the window is shaped and the
// device reset, and only then are the objects made again at the new size.
HRESULT FrameworkChangeDevice(const DeviceSettings& wanted) {
    if (!S.device) return D3DERR_INVALIDCALL;
    DeviceSettings settings = wanted;
    if (!settings.pp.Windowed) {
        const D3DDISPLAYMODE mode = DesktopMode();
        settings.pp.BackBufferWidth = mode.Width;
        settings.pp.BackBufferHeight = mode.Height;
    } else if (settings.pp.BackBufferWidth == 0 || settings.pp.BackBufferHeight == 0) {
        // Refused before anything is released, so the device goes on with its present settings.
        return D3DERR_INVALIDCALL;
    } else {
        S.windowedWidth = settings.pp.BackBufferWidth;
        S.windowedHeight = settings.pp.BackBufferHeight;
    }
    // Every new back buffer is a loss followed by a reset.
    Lose();
    S.settings = settings;
    ShapeWindow(settings.pp);
    const HRESULT hr = S.device->Reset(settings.pp);
    UpdateBackBufferDesc();
    // The size the device really has is written back, so the next change that starts from a copy
    // of S.settings starts from the truth.
    S.settings.pp.BackBufferWidth = S.backBuffer.Width;
    S.settings.pp.BackBufferHeight = S.backBuffer.Height;
    ApplyWindowSettings();
    if (FAILED(hr)) {
        // The program's objects were released above and are not made again, so what remains is to
        // record the failure and close.
        S.exitCode = 6;
        SendMessageW(&S.handle, WM_CLOSE, 0, 0);
        return hr;
    }
    return ResetObjects();
}

// Starts from the present settings, so the format and the rest carry over, while the interval goes
// with the mode: full screen waits for the display, a window does not. No size is set for full
// screen, as FrameworkChangeDevice takes the desktop's.
HRESULT FrameworkToggleFullScreen() {
    if (!S.device) return D3DERR_INVALIDCALL;
    DeviceSettings settings = S.settings;
    if (settings.pp.Windowed) {
        settings.pp.Windowed = FALSE;
        settings.pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    } else {
        settings.pp.Windowed = TRUE;
        settings.pp.BackBufferWidth = S.windowedWidth;
        settings.pp.BackBufferHeight = S.windowedHeight;
        settings.pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    }
    return FrameworkChangeDevice(settings);
}

// Returns S_OK once the window has closed, for whatever reason; a failure during the run shows
// only in the exit code.
HRESULT FrameworkMainLoop(HACCEL) {
    if (!S.device || !S.handle.window) return E_FAIL;
    RunLoop(-1);
    return S_OK;
}

// 0 after a good start. Otherwise the stage that failed: 1 SDL, 2 window, 3 no accepted format, 4
// GL context or device, 5 created callback, 6 reset. The value outlives shutdown, so it can be
// read after the clean-up.
int FrameworkGetExitCode() {
    return S.exitCode;
}

// Takes everything down in the reverse of its making: program objects and device, host, context,
// window. Each part is tested or may be null, so it also works after a start that failed half way,
// and a second time at exit.
void FrameworkShutdown() {
    // Set first, because WM_CLOSE looks at it to decide whether to hide the window.
    S.shuttingDown = true;
    if (S.handle.window && !S.windowClosed) SendMessageW(&S.handle, WM_CLOSE, 0, 0);
    if (S.device) {
        // The program's release callbacks may delete GL objects, which needs the context current.
        // The host is made before the device, so it exists wherever a device does.
        S.host->MakeCurrent();
        DestroyDevice();
    }
    delete S.host;
    S.host = nullptr;
    if (S.context) SDL_GL_DeleteContext(S.context);
    S.context = nullptr;
    SetWindowProcedure(nullptr);
    if (S.handle.window) SDL_DestroyWindow(S.handle.window);
    S.handle.window = nullptr;
    if (S.sdlStarted) {
        // Whatever the destroyed window left in the queue is collected and dropped, so the next
        // window does not begin with old input.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // SDL's video stays up for the life of the process: closing the display would unload the
    // GL driver, which some drivers do not survive being loaded twice in one process.

    // Ready to start again, as a new process would be (the exit handler stays registered).
    const bool registered = S.exitHandlerRegistered;
    const bool started = S.sdlStarted;
    const int exitCode = S.exitCode;
    // Only the three values saved above live on. The rebuild clears all the rest, callbacks and
    // test hooks included, and the destructor frees what the std::function members hold.
    S.~FrameworkState();
    new (&S) FrameworkState();
    S.exitHandlerRegistered = registered;
    S.sdlStarted = started;
    S.exitCode = exitCode;
}

// ---------------------------------------------------------------------------------------------
// State

IDirect3DDevice9* FrameworkGetDevice() {
    return S.device;
}
IDirect3D9* FrameworkGetD3DObject() {
    return &S.d3d;
}
// The pointer stays the same across resets while the values behind it change, so a caller that
// needs the old size must copy it first.
const D3DSURFACE_DESC* FrameworkGetBackBufferDesc() {
    return &S.backBuffer;
}
// This is a copy; a change to it does nothing until it is passed to FrameworkChangeDevice.
DeviceSettings FrameworkGetDeviceSettings() {
    return S.settings;
}
// The handle object is there even without a window, so the SDL window decides whether the caller
// gets null.
HWND FrameworkGetWindow() {
    return S.handle.window ? &S.handle : nullptr;
}
bool FrameworkIsWindowed() {
    return S.settings.pp.Windowed != FALSE;
}

// True adds a level and false takes one away, stopping at zero, so two pauses need two resumes.
// Both arguments act on every call: FrameworkPause(true, false) pauses time but also takes one
// level off a rendering pause already in force.
void FrameworkPause(bool pauseTime, bool pauseRendering) {
    S.timePauses = pauseTime ? S.timePauses + 1 : std::max(0, S.timePauses - 1);
    S.renderingPauses = pauseRendering ? S.renderingPauses + 1 : std::max(0, S.renderingPauses - 1);
}
bool FrameworkIsTimePaused() {
    return S.timePauses > 0;
}
bool FrameworkIsRenderingPaused() {
    return S.renderingPauses > 0;
}
double FrameworkGetTime() {
    return S.time;
}

// The text lives in a buffer inside S that the next call overwrites, so a caller who wants to keep
// it must copy it.
const WCHAR* FrameworkGetFrameStats(bool includeFPS) {
    const D3DPRESENT_PARAMETERS& pp = S.settings.pp;
    const bool vsync = pp.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
    if (includeFPS)
        std::swprintf(S.frameStats, std::size(S.frameStats),
                      L"%.2f fps (vsync %ls) (%ux%u), %ls (%ls)", static_cast<double>(S.fps),
                      vsync ? L"on" : L"off", S.backBuffer.Width, S.backBuffer.Height,
                      FormatName(S.backBuffer.Format), FormatName(pp.AutoDepthStencilFormat));
    else
        std::swprintf(S.frameStats, std::size(S.frameStats), L"(vsync %ls) (%ux%u), %ls (%ls)",
                      vsync ? L"on" : L"off", S.backBuffer.Width, S.backBuffer.Height,
                      FormatName(S.backBuffer.Format), FormatName(pp.AutoDepthStencilFormat));
    return S.frameStats;
}

const WCHAR* FrameworkGetDeviceStats() {
    return S.deviceStats;
}

bool FrameworkGetShowSettingsDialog() {
    return S.showSettingsDialog;
}

void FrameworkSetShowSettingsDialog(bool show) {
    if (show == S.showSettingsDialog) return;
    S.showSettingsDialog = show;
    if (show) {
        // Keys held now would never see their key-ups while the dialog has the keyboard.
        ReleaseHeldKeys();
        SettingsDialogOnShow();
        // Shown even where the full-screen settings hide it, since the dialog is worked with the
        // mouse.
        SDL_ShowCursor(SDL_ENABLE);
    } else {
        // Puts the cursor back under the rules of the present mode; the pacer is started afresh as
        // well.
        ApplyWindowSettings();
    }
}

// ---------------------------------------------------------------------------------------------
// TextHelper

TextHelper::TextHelper(ID3DXFont* font, ID3DXSprite* sprite, int lineHeight)
    : font_(font), sprite_(sprite), lineHeight_(lineHeight) {}

// Begin and End must come as a pair around the drawing. Without a sprite both do nothing, and
// DrawTextLine passes the font a null sprite.
void TextHelper::Begin() {
    if (sprite_) sprite_->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE);
}

void TextHelper::End() {
    if (sprite_) sprite_->End();
}

// Draws at the current position and then moves it down one line height, even if the text itself
// holds line breaks. DT_NOCLIP lets the rectangle give only its top left corner, so its zero right
// and bottom do not cut the text.
HRESULT TextHelper::DrawTextLine(const WCHAR* text) {
    if (!font_ || !text) return E_INVALIDARG;
    RECT rc{x_, y_, 0, 0};
    font_->DrawTextW(sprite_, text, -1, &rc, DT_NOCLIP, ColorValueToD3DCOLOR(color_));
    y_ += lineHeight_;
    return S_OK;
}

HRESULT TextHelper::DrawFormattedTextLine(const WCHAR* format, ...) {
    if (!format) return E_INVALIDARG;
    WCHAR text[512];
    va_list args;
    va_start(args, format);
    const int n = std::vswprintf(text, std::size(text), format, args);
    va_end(args);
    // A negative count means the text did not fit or could not be converted. The terminator limits
    // what is drawn to 511 characters.
    if (n < 0) text[std::size(text) - 1] = L'\0';
    return DrawTextLine(text);
}

// ---------------------------------------------------------------------------------------------
// Test hooks

void FrameworkTestSetFixedFrameTime(float seconds) {
    // Zero or less goes back to the real clock, and with it to paced presents.
    S.fixedFrameTime = seconds > 0.0f ? seconds : 0.0f;
}
void FrameworkTestCloseAfterFrames(int frames) {
    // Compared with all frames run since the start, not counted from this call.
    S.closeAfterFrames = frames;
}
void FrameworkTestSetFrameHook(std::function<void(int)> hook) {
    S.frameHook = std::move(hook);
}
void FrameworkTestSetDeviceHook(std::function<void(const char*)> hook) {
    S.deviceHook = std::move(hook);
}
bool FrameworkTestRunFrames(int frames) {
    // A negative count becomes 0, because RunLoop would take it as no limit. False means that the
    // window closed.
    return RunLoop(std::max(0, frames));
}
// The count of frames already run is left alone, so a limit set later still includes them.
void FrameworkTestClearHooks() {
    S.fixedFrameTime = 0.0f;
    S.closeAfterFrames = 0;
    S.frameHook = nullptr;
    S.deviceHook = nullptr;
}

namespace {

// Injected events go through SDL's own queue, so Translate treats them just like real ones.
// Without a window they are dropped.
void Push(SDL_Event& e) {
    if (S.handle.window) {
        e.common.timestamp = SDL_GetTicks();
        SDL_PushEvent(&e);
    }
}

// Window pixels from back-buffer pixels, so that the translation gives back what was asked.
void ToWindow(int bx, int by, int& wx, int& wy) {
    int w = 0, h = 0;
    SDL_GetWindowSize(S.handle.window, &w, &h);
    // Picks the last window pixel that still maps to bx: at 1280 over 800, x 400 gives (512000 +
    // 1279) / 800 = 641, which ToBackBuffer turns back into 400. In a window smaller than the back
    // buffer some positions have no pixel of their own: at 400 over 800, x 401 goes to 200 and
    // comes back as 400.
    wx = S.backBuffer.Width
             ? static_cast<int>((static_cast<long long>(bx) * w + w - 1) / S.backBuffer.Width)
             : bx;
    wy = S.backBuffer.Height
             ? static_cast<int>((static_cast<long long>(by) * h + h - 1) / S.backBuffer.Height)
             : by;
    // Land on the pixel that maps back to (bx, by).
    while (wx > 0 && static_cast<long long>(wx) * S.backBuffer.Width / std::max(1, w) > bx) --wx;
    while (wy > 0 && static_cast<long long>(wy) * S.backBuffer.Height / std::max(1, h) > by) --wy;
}

}  // namespace

// The virtual key leaves as an SDL keysym and is turned back by VirtualKeyOf in Translate, so a
// test runs that mapping too.
void FrameworkTestInjectKey(UINT vk, bool down, bool repeat) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = S.handle.window ? SDL_GetWindowID(S.handle.window) : 0;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym = KeysymOf(vk);
    Push(e);
}

// Takes back-buffer pixels, the units in which the mouse callback reports positions.
void FrameworkTestInjectMouseMove(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = S.handle.window ? SDL_GetWindowID(S.handle.window) : 0;
    ToWindow(x, y, e.motion.x, e.motion.y);
    Push(e);
}

void FrameworkTestInjectMouseButton(int button, bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = S.handle.window ? SDL_GetWindowID(S.handle.window) : 0;
    // Here 2 is the middle button and 3 the right one; any other number is the left.
    e.button.button = static_cast<Uint8>(button == 2   ? SDL_BUTTON_MIDDLE
                                         : button == 3 ? SDL_BUTTON_RIGHT
                                                       : SDL_BUTTON_LEFT);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    // With a click count of 1, injected presses do not turn into double-click messages, however
    // fast they follow each other.
    e.button.clicks = 1;
    ToWindow(x, y, e.button.x, e.button.y);
    Push(e);
}

// Only a resize touches the real window, and only it uses width and height. The other kinds send
// the event alone, so the state SDL keeps for the window stays as it was.
void FrameworkTestInjectWindowEvent(TestWindowEvent event, int width, int height) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = S.handle.window ? SDL_GetWindowID(S.handle.window) : 0;
    switch (event) {
        case TestWindowEvent::Close:
            e.window.event = SDL_WINDOWEVENT_CLOSE;
            break;
        case TestWindowEvent::Resize:
            // The window takes the size as a user's drag would give it.
            if (S.handle.window && width > 0 && height > 0)
                SDL_SetWindowSize(S.handle.window, width, height);
            // Sent along with the real change, so a test need not wait for the window system. If
            // SDL reports the same size later, it matches the back buffer and changes nothing.
            e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
            e.window.data1 = width;
            e.window.data2 = height;
            break;
        case TestWindowEvent::Minimize:
            e.window.event = SDL_WINDOWEVENT_MINIMIZED;
            break;
        case TestWindowEvent::Restore:
            e.window.event = SDL_WINDOWEVENT_RESTORED;
            break;
        case TestWindowEvent::FocusLost:
            e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
            break;
        case TestWindowEvent::FocusGained:
            e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
            break;
        case TestWindowEvent::Hide:
            e.window.event = SDL_WINDOWEVENT_HIDDEN;
            break;
        case TestWindowEvent::Show:
            e.window.event = SDL_WINDOWEVENT_SHOWN;
            break;
    }
    Push(e);
}

std::wstring FrameworkTestWindowTitle() {
    if (!S.handle.window) return {};
    return Utf8ToWide(SDL_GetWindowTitle(S.handle.window));
}

bool FrameworkTestCaptureBackBuffer(Image& out) {
    // Emptied first, so a failed capture does not leave an older picture behind.
    out = Image{};
    if (!S.device) return false;
    UINT w = 0, h = 0;
    std::vector<std::uint32_t> pixels;
    if (FAILED(S.device->ReadBackBuffer(&w, &h, &pixels))) return false;
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.pixels = std::move(pixels);
    return true;
}

bool SaveImagePNG(const Image& image, const std::string& path) {
    // The count has to match exactly, because SDL reads width times height pixels straight from
    // the vector and knows nothing of its length.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height)
        return false;
    // The surface borrows the pixels without copying them, so the image must outlive it. The const
    // is cast away only because SDL takes a plain pointer; saving just reads. A row is width times
    // 4 bytes, with no padding.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(image.pixels.data()), image.width, image.height, 32,
        image.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return false;
    const bool ok = IMG_SavePNG(surface, path.c_str()) == 0;
    SDL_FreeSurface(surface);
    return ok;
}
