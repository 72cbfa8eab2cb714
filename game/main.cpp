// The program's entry function: the framework set up, the window and device made, the game
// built, the loop run, the game shut down.
#include <memory>

#include "game/callbacks.h"
#include "game/dialogs.h"
#include "game/game.h"
#include "game/preparation.h"

int WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    SetGameCallbacks();

    FrameworkSetCursorSettings(true, true);
    InitApp();
    FrameworkInit(false, false, false);
    // The world's media are read while the window and its device are made. Not before SDL has
    // started: its start can fork a helper (D-Bus's launcher), and a fork while other threads
    // run can leave the helper waiting for ever on a lock one of them held.
    auto preparation = std::make_unique<MediaPreparation>();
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
