/*
 * Builds two short status texts, one about the device and one about the frame, in fixed buffers
 * inside the shared state. The device text is written when UpdateDeviceStats runs, which needs the
 * device and its settings to be stored first; the frame text is formatted anew on each request.
 */
#include "platform/framework/framework.h"

#include <cwchar>
#include <iterator>
#include <string>

#include "platform/framework/framework_state.h"

namespace framework {

void UpdateDeviceStats() {
    // Without a device the text is emptied, so the getter returns an empty string and not a stale
    // name.
    if (!state.device) {
        state.deviceStats[0] = L'\0';
        return;
    }
    const std::wstring renderer = Utf8ToWide(state.device->RendererName());
    const bool software = state.settings.BehaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    std::swprintf(state.deviceStats, std::size(state.deviceStats), L"OpenGL (%ls vp): %ls",
                  software ? L"sw" : L"hw", renderer.c_str());
}

}  // namespace framework

using namespace framework;

const WCHAR* FrameworkGetFrameStats(bool includeFPS) {
    const D3DPRESENT_PARAMETERS& pp = state.settings.pp;
    const bool vsync = pp.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
    if (includeFPS)
        std::swprintf(state.frameStats, std::size(state.frameStats),
                      L"%.2f fps (vsync %ls) (%ux%u), %ls (%ls)", static_cast<double>(state.fps),
                      vsync ? L"on" : L"off", state.backBuffer.Width, state.backBuffer.Height,
                      FormatName(state.backBuffer.Format), FormatName(pp.AutoDepthStencilFormat));
    else
        std::swprintf(state.frameStats, std::size(state.frameStats),
                      L"(vsync %ls) (%ux%u), %ls (%ls)", vsync ? L"on" : L"off",
                      state.backBuffer.Width, state.backBuffer.Height,
                      FormatName(state.backBuffer.Format), FormatName(pp.AutoDepthStencilFormat));
    // This points into the shared buffer, so the next call overwrites it; a caller that keeps the
    // text must copy it.
    return state.frameStats;
}

const WCHAR* FrameworkGetDeviceStats() {
    return state.deviceStats;
}
