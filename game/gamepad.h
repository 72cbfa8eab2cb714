// The game's only access to game controllers: up to four opened at start-up, read once a
// frame with the frame before kept beside it, and asked for new presses and stick positions.
// Without a controller every query reads "nothing pressed, sticks centred".
#pragma once

#include <cstdint>

// Opens the first four attached controllers. Devices start unacquired: the first
// UpdateInputState only acquires them, so a press shows from the second frame on.
void InitDirectInput();
// Closes every pad; the stored states stay as they were.
void FreeDirectInput();
// Once per frame, before any query.
void UpdateInputState();

// The button's state byte (non-zero) when it is down now and was up in the frame before,
// else 0. pad 0..3, button 0..127, unchecked.
std::int32_t ButtonPressed(int pad, int button);
// 1 + the lowest button newly pressed, 0 when there is none.
std::int32_t FirstPressedButton(int pad);
// Stick positions from -0.99997 to 1.0, 0 at the centre, y negative when pushed up; no
// inversion and no dead zone (ApplyStickSettings does those).
void GetStickAxes(int pad, float& leftX, float& leftY, float& rightX, float& rightY);
