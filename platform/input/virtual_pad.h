// Controllers made in software (SDL's virtual joystick), for tests: attached as if plugged
// in, moved and pressed by the test, and seen by the joystick API like any other controller.
// A new position or press is taken in by the next poll.
#pragma once

// A mapped pad is known to SDL as a game controller. Its raw joystick deliberately lays its
// axes and buttons out in another order than the standard one, so only the mapping can put
// them where the state record wants them. A raw pad has no mapping: 8 axes, 16 buttons and
// 2 hats, read in order.
enum class VirtualPadKind { Mapped, Raw };

// The controls of a mapped pad, by their meaning.
enum class PadAxis { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger };
enum class PadButton {
    A,
    B,
    X,
    Y,
    Back,
    Guide,
    Start,
    LeftStick,
    RightStick,
    LeftShoulder,
    RightShoulder,
    DpadUp,
    DpadDown,
    DpadLeft,
    DpadRight
};

constexpr int kRawPadAxes = 8;
constexpr int kRawPadButtons = 16;
constexpr int kRawPadHats = 2;

// Attaches a new pad behind those already attached. Returns a handle (0 or more) for the
// calls below, or -1 when SDL cannot make one.
int VirtualPadAttach(VirtualPadKind kind);
// Unplugs the pad; its handle is dead afterwards.
bool VirtualPadDetach(int pad);
// Unplugs every pad still attached.
void VirtualPadDetachAll();

// Mapped pads. Sticks -32768..32767 (0 at rest, negative y up); triggers 0..32767.
bool VirtualPadSetAxis(int pad, PadAxis axis, int value);
bool VirtualPadSetButton(int pad, PadButton button, bool down);

// Raw pads, by index. A hat takes SDL's direction bits: 1 up, 2 right, 4 down, 8 left.
bool VirtualPadSetRawAxis(int pad, int axis, int value);
bool VirtualPadSetRawButton(int pad, int button, bool down);
bool VirtualPadSetRawHat(int pad, int hat, int directions);
