// The end of a test that plugged in software pads.
#pragma once

#include "game/gamepad.h"
#include "platform/input/virtual_pad.h"

// Closes the game's pads and unplugs every software pad. The pad states outlive the devices,
// so resting pads are polled first and the next test in this process starts from zero states.
inline void UnplugPadsAtRest() {
    FreeDirectInput();
    VirtualPadDetachAll();
    for (int i = 0; i < 4; ++i) VirtualPadAttach(VirtualPadKind::Mapped);
    InitDirectInput();
    for (int i = 0; i < 3; ++i) UpdateInputState();
    FreeDirectInput();
    VirtualPadDetachAll();
}
