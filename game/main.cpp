// The program's entry function: the framework set up, the window and device made, the game
// built, the loop run, the game shut down.
#include <memory>

#include "game/callbacks.h"
#include "game/dialogs.h"
#include "game/game.h"
#include "game/preparation.h"

int WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The world's media are read while the window and its device are made.
    auto preparation = std::make_unique<MediaPreparation>();
    SetGameCallbacks();

    FrameworkSetCursorSettings(true, true);
    InitApp();
    FrameworkInit(false, false, false);
    FrameworkCreateWindow(L"Quarvennix 3D", nullptr, nullptr, nullptr);
    FrameworkCreateDevice(D3DADAPTER_DEFAULT, true, 640, 480, IsDeviceAcceptable,
                          ModifyDeviceSettings);
    // Without a device there is nothing to play on: the framework's exit code says why.
    if (!FrameworkGetDevice()) return FrameworkGetExitCode();

    StartGame();
    preparation.reset();
    FrameworkMainLoop(nullptr);
    AppShutdown();
    return FrameworkGetExitCode();
}
