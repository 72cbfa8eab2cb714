/*
 * Stores the program's callbacks and its full-screen cursor choices in the shared state, which the
 * framework reads when it has something to report. Each setter goes through EnsureState first, so
 * whichever is called first also arranges a shut-down at process exit.
 */
#include "platform/framework/framework.h"

#include <cstdlib>

#include "platform/framework/framework_state.h"

namespace framework {

namespace {

void ExitHandler() {
    FrameworkShutdown();
}

}  // namespace

void EnsureState() {
    // However many setters run, the handler is registered once; without the flag every call would
    // add another FrameworkShutdown to the exit list.
    if (state.exitHandlerRegistered) return;
    state.exitHandlerRegistered = true;
    std::atexit(ExitHandler);
}

}  // namespace framework

using namespace framework;

void FrameworkSetCallbackDeviceCreated(FrameworkCallbackDeviceCreated c) {
    EnsureState(), state.deviceCreated = c;
}
void FrameworkSetCallbackDeviceReset(FrameworkCallbackDeviceReset c) {
    EnsureState(), state.deviceReset = c;
}
void FrameworkSetCallbackDeviceLost(FrameworkCallbackDeviceLost c) {
    EnsureState(), state.deviceLost = c;
}
void FrameworkSetCallbackDeviceDestroyed(FrameworkCallbackDeviceDestroyed c) {
    EnsureState(), state.deviceDestroyed = c;
}
void FrameworkSetCallbackMsgProc(FrameworkCallbackMsgProc c) {
    EnsureState(), state.msgProc = c;
}
void FrameworkSetCallbackKeyboard(FrameworkCallbackKeyboard c) {
    EnsureState(), state.keyboard = c;
}
// includeMouseMove gates WM_MOUSEMOVE alone; buttons and the wheel reach the callback either way.
void FrameworkSetCallbackMouse(FrameworkCallbackMouse c, bool includeMouseMove) {
    EnsureState();
    state.mouse = c;
    state.mouseMoves = includeMouseMove;
}
void FrameworkSetCallbackFrameRender(FrameworkCallbackFrameRender c) {
    EnsureState(), state.frameRender = c;
}
void FrameworkSetCallbackFrameMove(FrameworkCallbackFrameMove c) {
    EnsureState(), state.frameMove = c;
}

void FrameworkSetCursorSettings(bool show, bool clip) {
    EnsureState();
    state.showCursorFullScreen = show;
    state.clipCursorFullScreen = clip;
}
