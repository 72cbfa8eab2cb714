/*
 * Lets a test drive the framework from inside the process. The setters store a clock step, a frame
 * limit and callbacks in the shared state, where they stay until cleared. The inject functions
 * build SDL events and put them on SDL's own queue, so they take effect only when the loop next
 * handles events. The capture functions read pixels back from the device into an image.
 */
#include "platform/framework/testing.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/framework/framework_state.h"
#include "platform/framework/keys.h"

using namespace framework;

void FrameworkTestSetFixedFrameTime(float seconds) {
    // NaN fails the comparison as well, so it also turns the fixed clock off.
    state.fixedFrameTime = seconds > 0.0f ? seconds : 0.0f;
}
void FrameworkTestCloseAfterFrames(int frames) {
    state.closeAfterFrames = frames;
}
void FrameworkTestSetFrameHook(std::function<void(int)> hook) {
    state.frameHook = std::move(hook);
}
void FrameworkTestSetDeviceHook(std::function<void(const char*)> hook) {
    state.deviceHook = std::move(hook);
}
bool FrameworkTestRunFrames(int frames) {
    // A negative count is taken as 0.
    return RunLoop(std::max(0, frames));
}
// The hooks live in the shared state, so a test that leaves them set hands them on to the next
// one.
void FrameworkTestClearHooks() {
    state.fixedFrameTime = 0.0f;
    state.closeAfterFrames = 0;
    state.frameHook = nullptr;
    state.deviceHook = nullptr;
}

namespace {

void Push(SDL_Event& e) {
    // Without a window the event is dropped, so the inject functions may be called at any time and
    // then do nothing.
    if (state.handle.window) {
        e.common.timestamp = SDL_GetTicks();
        SDL_PushEvent(&e);
    }
}

// Window pixels from back-buffer pixels, so that the translation gives back what was asked.
void ToWindow(int bx, int by, int& wx, int& wy) {
    int w = 0, h = 0;
    SDL_GetWindowSize(state.handle.window, &w, &h);
    // Gives the last of the window pixels that map back to bx. With a 640 wide back buffer in a
    // 1280 wide window, bx = 1 gives (1280 + 1279) / 640 = 3, and 3 * 640 / 1280 is 1 again. The
    // product is taken in 64 bits so that large sizes cannot overflow. Before a back buffer exists
    // its width is 0 and bx passes through undivided.
    wx = state.backBuffer.Width
             ? static_cast<int>((static_cast<long long>(bx) * w + w - 1) / state.backBuffer.Width)
             : bx;
    wy = state.backBuffer.Height
             ? static_cast<int>((static_cast<long long>(by) * h + h - 1) / state.backBuffer.Height)
             : by;
    // Land on the pixel that maps back to (bx, by).
    while (wx > 0 && static_cast<long long>(wx) * state.backBuffer.Width / std::max(1, w) > bx)
        --wx;
    while (wy > 0 && static_cast<long long>(wy) * state.backBuffer.Height / std::max(1, h) > by)
        --wy;
}

}  // namespace

void FrameworkTestInjectKey(UINT vk, bool down, bool repeat) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = state.handle.window ? SDL_GetWindowID(state.handle.window) : 0;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym = KeysymOf(vk);
    Push(e);
}

void FrameworkTestInjectMouseMove(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = state.handle.window ? SDL_GetWindowID(state.handle.window) : 0;
    ToWindow(x, y, e.motion.x, e.motion.y);
    Push(e);
}

void FrameworkTestInjectMouseButton(int button, bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = state.handle.window ? SDL_GetWindowID(state.handle.window) : 0;
    // Any number other than 2 or 3 counts as the left button.
    e.button.button = static_cast<Uint8>(button == 2   ? SDL_BUTTON_MIDDLE
                                         : button == 3 ? SDL_BUTTON_RIGHT
                                                       : SDL_BUTTON_LEFT);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    // Every press is a single click, however quickly one follows another; a double click is not
    // produced by timing here.
    e.button.clicks = 1;
    ToWindow(x, y, e.button.x, e.button.y);
    Push(e);
}

void FrameworkTestInjectWindowEvent(TestWindowEvent event, int width, int height) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = state.handle.window ? SDL_GetWindowID(state.handle.window) : 0;
    switch (event) {
        case TestWindowEvent::Close:
            e.window.event = SDL_WINDOWEVENT_CLOSE;
            break;
        case TestWindowEvent::Resize:
            // The window takes the size as a user's drag would give it.
            if (state.handle.window && width > 0 && height > 0)
                SDL_SetWindowSize(state.handle.window, width, height);
            // The event is queued even when the sizes are not positive and the window was left
            // alone, so a test can also deliver such a size.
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
    // SDL's title is UTF-8 and is widened for the caller.
    if (!state.handle.window) return {};
    return Utf8ToWide(SDL_GetWindowTitle(state.handle.window));
}

namespace {

using Reader = HRESULT (IDirect3DDevice9::*)(UINT*, UINT*, std::vector<std::uint32_t>*);

// Shared by both captures, which differ only in the device method passed as a member pointer.
bool Capture(Reader read, Image& out) {
    // Cleared first, so a failed capture leaves an empty image and never the pixels of an earlier
    // one.
    out = Image{};
    if (!state.device) return false;
    UINT w = 0, h = 0;
    std::vector<std::uint32_t> pixels;
    // The size and pixels go to locals and reach the image only once the read has succeeded.
    if (FAILED((state.device->*read)(&w, &h, &pixels))) return false;
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.pixels = std::move(pixels);
    return true;
}

}  // namespace

bool FrameworkTestCaptureBackBuffer(Image& out) {
    return Capture(&IDirect3DDevice9::ReadBackBuffer, out);
}

bool FrameworkTestCaptureWindow(Image& out) {
    return Capture(&IDirect3DDevice9::ReadWindowBuffer, out);
}
