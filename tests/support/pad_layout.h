// Where the standard controller layout puts each button among a joystick's buttons, as both the
// input layer and the game's gamepad layer must report it.
#pragma once

#include "platform/input/virtual_pad.h"

struct StandardButton {
    PadButton button;
    int index;
};

inline constexpr StandardButton kStandardButtons[] = {
    {PadButton::A, 0},
    {PadButton::B, 1},
    {PadButton::X, 2},
    {PadButton::Y, 3},
    {PadButton::LeftShoulder, 4},
    {PadButton::RightShoulder, 5},
    {PadButton::Back, 6},
    {PadButton::Start, 7},
    {PadButton::LeftStick, 8},
    {PadButton::RightStick, 9},
};
