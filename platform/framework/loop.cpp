#include "platform/framework/framework.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "platform/framework/framework_state.h"
#include "platform/framework/settings_dialog.h"

namespace framework {

namespace {

constexpr float kMaxFrameTime = 0.25f;  // a stall never arrives as one huge step
constexpr int kRestingWaitMs = 100;     // at rest, the longest wait for a window event

void AdvanceClock() {
    float step;
    if (state.fixedFrameTime > 0.0f) {
        step = state.fixedFrameTime;
    } else {
        const Uint64 now = SDL_GetPerformanceCounter();
        if (!state.timerStarted) {
            state.lastCounter = now;
            state.timerStarted = true;
        }
        step = static_cast<float>(static_cast<double>(now - state.lastCounter) /
                                  static_cast<double>(SDL_GetPerformanceFrequency()));
        state.lastCounter = now;
    }
    state.clockTime += step;
    step = std::clamp(step, 0.0f, kMaxFrameTime);
    if (state.timePauses > 0) step = 0.0f;
    state.elapsed = step;
    state.time += step;

    ++state.fpsFrames;
    if (state.clockTime - state.fpsSince >= 1.0) {
        state.fps = static_cast<float>(state.fpsFrames / (state.clockTime - state.fpsSince));
        state.fpsSince = state.clockTime;
        state.fpsFrames = 0;
    }
}

// Presents the frame; with the real clock, no faster than the display where the driver does
// not wait for it. A fixed clock (a test's) steps frames as fast as they come.
void PresentFrame() {
    const bool paced = state.fixedFrameTime <= 0.0f;
    if (paced) state.pacer.BeforePresent();
    state.device->Present();
    if (paced) state.pacer.AfterPresent();
}

void IdleStep() {
    if (!state.device || state.windowClosed) return;
    AdvanceClock();
    // Nothing is drawn or presented at rest, whatever the pause levels say.
    if (state.showSettingsDialog) {
        if (!state.resting) {
            state.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
            if (SUCCEEDED(state.device->BeginScene())) {
                SettingsDialogRender(state.device, state.elapsed);
                state.device->EndScene();
            }
            PresentFrame();
        }
    } else {
        if (state.frameMove) state.frameMove(state.device, state.time, state.elapsed);
        // A close asked for during frame move ends the loop before anything more is drawn.
        if (!state.windowClosed && state.renderingPauses == 0 && !state.resting && state.device) {
            if (state.frameRender) state.frameRender(state.device, state.time, state.elapsed);
            PresentFrame();
        }
    }
    ++state.framesRun;
    if (state.frameHook) state.frameHook(state.framesRun);
    if (state.closeAfterFrames > 0 && state.framesRun >= state.closeAfterFrames &&
        !state.windowClosed)
        SendMessageW(&state.handle, WM_CLOSE, 0, 0);
}

}  // namespace

// Messages first; an idle step only when none waits. At rest an idle step comes only after a
// wait for a window event has run out, so a window out of sight costs next to nothing. Stops
// after `frames` idle steps (negative: never) or when the window closes.
bool RunLoop(int frames) {
    int done = 0;
    while (!state.windowClosed) {
        if (PumpOneMessage()) continue;
        if (frames >= 0 && done >= frames) return true;
        if (state.resting) {
            SDL_Event e;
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

}  // namespace framework

using namespace framework;

HRESULT FrameworkMainLoop(HACCEL) {
    if (!state.device || !state.handle.window) return E_FAIL;
    RunLoop(-1);
    return S_OK;
}

void FrameworkPause(bool pauseTime, bool pauseRendering) {
    state.timePauses = pauseTime ? state.timePauses + 1 : std::max(0, state.timePauses - 1);
    state.renderingPauses =
        pauseRendering ? state.renderingPauses + 1 : std::max(0, state.renderingPauses - 1);
}
bool FrameworkIsTimePaused() {
    return state.timePauses > 0;
}
bool FrameworkIsRenderingPaused() {
    return state.renderingPauses > 0;
}
double FrameworkGetTime() {
    return state.time;
}
