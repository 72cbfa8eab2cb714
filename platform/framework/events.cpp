/*
 * Turns SDL events and posted messages into Windows-style messages and runs them all through one
 * window procedure. PumpOneMessage takes one waiting item; for an SDL event, Translate first
 * updates the shared record of held keys and buttons, then builds the message and delivers it at
 * once. The procedure gives the message to the settings dialog while that shows, otherwise to the
 * program's callbacks, and then deals with closing and sizing itself. Mouse positions are
 * converted to back-buffer pixels on the way in, so what receives the messages never sees window
 * pixels.
 */
#include "platform/framework/framework.h"

#include <SDL2/SDL.h>

#include <cstdint>

#include "platform/framework/framework_state.h"
#include "platform/framework/keys.h"
#include "platform/framework/settings_dialog.h"

namespace framework {

namespace {

// Back-buffer pixels from window pixels (the back buffer is stretched over the window).
void ToBackBuffer(int wx, int wy, int& bx, int& by) {
    // A back buffer 1280 wide in a window 640 wide turns x = 100 into 200. The product is 64-bit
    // so that it cannot overflow. When the window has no size, the position passes unchanged and
    // nothing is divided by zero.
    int w = 0, h = 0;
    SDL_GetWindowSize(state.handle.window, &w, &h);
    bx = w > 0 ? static_cast<int>(static_cast<long long>(wx) * state.backBuffer.Width / w) : wx;
    by = h > 0 ? static_cast<int>(static_cast<long long>(wy) * state.backBuffer.Height / h) : wy;
}

// Minimised or hidden, the window rests: time and rendering take one pause level, given back
// when it shows again.
void UpdateResting() {
    // The pause level is taken or given back only when the combined answer changes, so a window
    // that is minimised and then hidden takes one level, not two. Once the window is closed the
    // answer is false, and the next call returns a level still held.
    const bool rest = (state.minimized || state.hidden) && !state.windowClosed;
    if (rest == state.resting) return;
    state.resting = rest;
    FrameworkPause(rest, rest);
}

bool IsKeyMessage(UINT m) {
    return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP;
}
bool IsMouseMessage(UINT m) {
    return m >= WM_MOUSEMOVE && m <= WM_XBUTTONUP;
}

}  // namespace

// With the settings dialog away, the keyboard callback runs first, then the mouse callback, then
// msgProc. Only msgProc can stop a message: setting its flag skips the handling below, even for
// WM_CLOSE and WM_SIZE, and its result is returned. In all other cases the result is 0.
LRESULT FrameworkWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (state.showSettingsDialog) {
        // The dialog takes every message; only the window's own ones go on below.
        SettingsDialogMsgProc(window, message, wParam, lParam);
        if (IsKeyMessage(message) || IsMouseMessage(message) || message == WM_CHAR) return 0;
    } else {
        if (IsKeyMessage(message) && state.keyboard) {
            const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
            // Bit 29 of a key message's lParam says that Alt was down; KeyMessage sets it.
            const bool alt = (static_cast<std::uintptr_t>(lParam) >> 29) & 1;
            state.keyboard(static_cast<UINT>(wParam), down, alt);
        }
        if (IsMouseMessage(message) && state.mouse &&
            (message != WM_MOUSEMOVE || state.mouseMoves)) {
            const int wheel = message == WM_MOUSEWHEEL ? GET_WHEEL_DELTA_WPARAM(wParam) : 0;
            state.mouse(state.mouseButtons & MK_LBUTTON, state.mouseButtons & MK_RBUTTON,
                        state.mouseButtons & MK_MBUTTON, state.mouseButtons & MK_XBUTTON1,
                        state.mouseButtons & MK_XBUTTON2, wheel, GET_X_LPARAM(lParam),
                        GET_Y_LPARAM(lParam));
        }
        if (state.msgProc) {
            bool noFurtherProcessing = false;
            const LRESULT result =
                state.msgProc(window, message, wParam, lParam, &noFurtherProcessing);
            if (noFurtherProcessing) return result;
        }
    }
    switch (message) {
        // Closing the last window can bring both a window close event and SDL_QUIT, and each
        // becomes a WM_CLOSE. The flag makes the second do nothing.
        case WM_CLOSE:
            // The window goes out of sight at once; it and the device live on until the
            // clean-up, so that what the program frees afterwards is freed in order.
            if (!state.windowClosed) {
                state.windowClosed = true;
                // At shut-down the window is destroyed next anyway; hiding it waits on the
                // window system, which may be gone by then.
                if (state.handle.window && !state.shuttingDown) SDL_HideWindow(state.handle.window);
            }
            return 0;
        case WM_SIZE:
            if (wParam == SIZE_MINIMIZED) {
                state.minimized = true;
                UpdateResting();
            } else {
                state.minimized = false;
                UpdateResting();
                // Width and height travel as 16 bits each in lParam. A window restored at its old
                // size matches the back buffer, so the device is left as it is; full screen never
                // gets a new back buffer from here.
                const UINT w = LOWORD(static_cast<std::uintptr_t>(lParam));
                const UINT h = HIWORD(static_cast<std::uintptr_t>(lParam));
                // A new client size in a window is a new back buffer; a zero size is none.
                if (state.device && state.settings.pp.Windowed && w > 0 && h > 0 &&
                    (w != state.backBuffer.Width || h != state.backBuffer.Height)) {
                    DeviceSettings changed = state.settings;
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

namespace {

// Calls the procedure directly instead of posting, so the message has been handled on return and
// the callbacks see the state as it was just set.
void Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    FrameworkWindowProcedure(&state.handle, message, wParam, lParam);
}

// Codes outside 1 to 255 are dropped before they can index the table of held keys. The table is
// updated before the message goes out, so a callback already sees the new state.
void KeyMessage(UINT vk, bool down, bool repeat, bool alt) {
    if (vk == 0 || vk > 255) return;
    const bool wasHeld = state.held[vk];
    state.held[vk] = down;
    // The bits follow the Windows layout: 29 is Alt, 30 says the key was down before, 31 marks a
    // release. Without Alt, a first press gives 0x00000001, a repeat 0x40000001 and the release
    // 0xC0000001; with Alt, a first press gives 0x20000001.
    std::uintptr_t lp = 1;  // repeat count
    if (alt) lp |= 1u << 29;
    // A press of a key already recorded as held counts as a repeat even when SDL does not flag it
    // as one.
    if (down && (repeat || wasHeld)) lp |= 1u << 30;
    if (!down) lp |= (1u << 30) | (1u << 31);
    // As on Windows, Alt itself, F10 and any key pressed with Alt use the WM_SYSKEY messages, so
    // code that watches only WM_KEYDOWN misses them.
    const bool system = alt || vk == VK_MENU || vk == VK_F10;
    const UINT message =
        down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    Dispatch(message, vk, static_cast<LPARAM>(lp));
}

// A key held when the window loses focus gets its key-up.
void ReleaseHeldKeys() {
    // KeyMessage clears each entry as it goes, so calling this again sends nothing. Alt is passed
    // as false, which makes these plain WM_KEYUP messages except for Alt and F10.
    for (UINT vk = 1; vk < 256; ++vk)
        if (state.held[vk]) KeyMessage(vk, false, false, false);
}

// The 0 for an unknown button leaves the mask of held buttons unchanged, whether it is added or
// removed.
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

}  // namespace

void Translate(const SDL_Event& e) {
    // What is left of an earlier window is not this window's business.
    const Uint32 id = WindowOf(e);
    // An id of 0 passes, or SDL_QUIT would be filtered out. With no window yet, nothing is
    // filtered.
    if (id != 0 && state.handle.window && id != SDL_GetWindowID(state.handle.window)) return;
    switch (e.type) {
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
            Dispatch(WM_MOUSEMOVE, static_cast<WPARAM>(state.mouseButtons), MAKELPARAM(x, y));
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int x, y;
            ToBackBuffer(e.button.x, e.button.y, x, y);
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            // The mask changes before the message is sent, so it describes the buttons after the
            // event: pressing right while left is held gives MK_LBUTTON | MK_RBUTTON, and a
            // release no longer includes its own button.
            const WPARAM flag = MouseFlag(e.button.button);
            if (down)
                state.mouseButtons |= static_cast<int>(flag);
            else
                state.mouseButtons &= ~static_cast<int>(flag);
            UINT message = 0;
            switch (e.button.button) {
                case SDL_BUTTON_LEFT:
                    // SDL keeps counting quick clicks, and only a count of exactly 2 is a double
                    // click. A third quick press has a count of 3 and arrives as a plain
                    // WM_LBUTTONDOWN.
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
                default:
                    message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP;
                    break;
            }
            Dispatch(message, static_cast<WPARAM>(state.mouseButtons), MAKELPARAM(x, y));
            break;
        }
        case SDL_MOUSEWHEEL: {
            int wx = 0, wy = 0, x, y;
            // The pointer position is asked from SDL here, then converted like that of any other
            // mouse event.
            SDL_GetMouseState(&wx, &wy);
            ToBackBuffer(wx, wy, x, y);
            // The distance goes in the high word and the buttons in the low one. One notch down is
            // -120, or 0xFF88 as a WORD, so with the left button held wp is 0xFF880001. Without
            // the cast to WORD, the sign bits of a negative distance would spread above the high
            // word in a 64-bit WPARAM.
            const int delta = e.wheel.y * WHEEL_DELTA;
            const WPARAM wp = (static_cast<WPARAM>(static_cast<WORD>(delta)) << 16) |
                              static_cast<WPARAM>(state.mouseButtons);
            Dispatch(WM_MOUSEWHEEL, wp, MAKELPARAM(x, y));
            break;
        }
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    Dispatch(WM_CLOSE, 0, 0);
                    break;
                // This event also comes when code, not the player, resizes the window. WM_SIZE
                // compares the size with the back buffer, so one that already matches changes
                // nothing.
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    Dispatch(WM_SIZE, SIZE_RESTORED, MAKELPARAM(e.window.data1, e.window.data2));
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    Dispatch(WM_SIZE, SIZE_MINIMIZED, 0);
                    break;
                // The restore event carries no size, so the window is asked; WM_SIZE ignores a
                // zero size.
                case SDL_WINDOWEVENT_RESTORED: {
                    int w = 0, h = 0;
                    SDL_GetWindowSize(state.handle.window, &w, &h);
                    Dispatch(WM_SIZE, SIZE_RESTORED, MAKELPARAM(w, h));
                    break;
                }
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    // The key-ups go out first, so no key is recorded as held by the time
                    // WM_ACTIVATEAPP reports the loss of focus.
                    ReleaseHeldKeys();
                    Dispatch(WM_ACTIVATEAPP, FALSE, 0);
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    Dispatch(WM_ACTIVATEAPP, TRUE, 0);
                    break;
                case SDL_WINDOWEVENT_HIDDEN:
                case SDL_WINDOWEVENT_SHOWN:
                    // Kept apart from the minimised flag, so a window that is shown while still
                    // minimised goes on resting.
                    state.hidden = e.window.event == SDL_WINDOWEVENT_HIDDEN;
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
    // Posted messages go first, and SDL is not polled while one waits. The result says that
    // something was taken from a queue, not that it had an effect: an event Translate ignores
    // still gives true.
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

}  // namespace framework

using namespace framework;

bool FrameworkGetShowSettingsDialog() {
    return state.showSettingsDialog;
}

void FrameworkSetShowSettingsDialog(bool show) {
    // Asking for the state already in force does nothing, so SettingsDialogOnShow runs once for
    // each opening.
    if (show == state.showSettingsDialog) return;
    state.showSettingsDialog = show;
    if (show) {
        // Keys held now would never see their key-ups while the dialog has the keyboard.
        ReleaseHeldKeys();
        SettingsDialogOnShow();
        SDL_ShowCursor(SDL_ENABLE);
    } else {
        ApplyWindowSettings();
    }
}
