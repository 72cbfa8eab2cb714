#include "game/gamepad.h"

#include "platform/input/input.h"

namespace {

constexpr int kMaxPads = 4;
// Stick units: the axes run from -32767 to 32768, so full deflection one way reads 1.0.
constexpr float kAxisScale = 1.0f / 32768.0f;

struct PadEntry {
    IDirectInputDevice8W* device = nullptr;
    DIJOYSTATE2 current{};
    DIJOYSTATE2 previous{};
};

IDirectInput8W* DirectInput = nullptr;
// Both states are never cleared, so a pad that is missing or never read reads all zero.
PadEntry PadTable[kMaxPads];
int PadCount = 0;

BOOL EnumControllersCallback(const DIDEVICEINSTANCEW* instance, void*) {
    IDirectInputDevice8W* device = nullptr;
    if (SUCCEEDED(DirectInput->CreateDevice(instance->guidInstance, &device, nullptr))) {
        PadTable[PadCount].device = device;
        ++PadCount;
    }
    return PadCount < kMaxPads ? DIENUM_CONTINUE : DIENUM_STOP;
}

BOOL EnumAxesCallback(const DIDEVICEOBJECTINSTANCEW* object, void* context) {
    if (!(object->dwType & DIDFT_AXIS)) return DIENUM_CONTINUE;
    const int pad = *static_cast<const int*>(context);
    DIPROPRANGE range{};
    range.diph.dwSize = sizeof(DIPROPRANGE);
    range.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    range.diph.dwObj = object->dwType;
    range.diph.dwHow = DIPH_BYID;
    range.lMin = -32767;
    range.lMax = 32768;
    if (FAILED(PadTable[pad].device->SetProperty(DIPROP_RANGE, &range.diph))) return DIENUM_STOP;
    return DIENUM_CONTINUE;
}

}  // namespace

void InitDirectInput() {
    if (FAILED(DirectInput8Create(DIRECTINPUT_VERSION, &DirectInput, nullptr))) {
        DirectInput = nullptr;
        return;
    }
    PadCount = 0;
    DirectInput->EnumDevices(DI8DEVCLASS_GAMECTRL, EnumControllersCallback, nullptr,
                             DIEDFL_ATTACHEDONLY);
    for (int pad = 0; pad < PadCount; ++pad) {
        IDirectInputDevice8W* device = PadTable[pad].device;
        device->SetDataFormat(&c_dfDIJoystick2);
        // Our joystick layer needs no window; SDL holds input back while the game's window
        // does not have the focus.
        device->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
        device->EnumObjects(EnumAxesCallback, &pad, DIDFT_ALL);
    }
}

void FreeDirectInput() {
    for (int pad = 0; pad < PadCount; ++pad) {
        if (PadTable[pad].device) {
            PadTable[pad].device->Unacquire();
            PadTable[pad].device->Release();
            PadTable[pad].device = nullptr;
        }
    }
    if (DirectInput) {
        DirectInput->Release();
        DirectInput = nullptr;
    }
    PadCount = 0;
}

void UpdateInputState() {
    for (int pad = 0; pad < PadCount; ++pad) {
        PadEntry& entry = PadTable[pad];
        if (FAILED(entry.device->Poll())) {
            // Not acquired yet, or lost: try again and keep both states as they are.
            entry.device->Acquire();
            continue;
        }
        entry.previous = entry.current;
        entry.device->GetDeviceState(sizeof(DIJOYSTATE2), &entry.current);
    }
}

std::int32_t ButtonPressed(int pad, int button) {
    const PadEntry& entry = PadTable[pad];
    if (entry.current.rgbButtons[button] && !entry.previous.rgbButtons[button])
        return entry.current.rgbButtons[button];
    return 0;
}

std::int32_t FirstPressedButton(int pad) {
    for (int button = 0; button < 128; ++button) {
        if (ButtonPressed(pad, button)) return button + 1;
    }
    return 0;
}

void GetStickAxes(int pad, float& leftX, float& leftY, float& rightX, float& rightY) {
    const DIJOYSTATE2& state = PadTable[pad].current;
    leftX = static_cast<float>(state.lX) * kAxisScale;
    leftY = static_cast<float>(state.lY) * kAxisScale;
    rightX = 0.0f;
    rightY = 0.0f;
    // Pads put their right stick on different axes: take the first pair whose first axis
    // is off its centre.
    if (state.lRx != 0) {
        rightX = static_cast<float>(state.lRx) * kAxisScale;
        rightY = static_cast<float>(state.lRy) * kAxisScale;
    } else if (state.lZ != 0) {
        rightX = static_cast<float>(state.lZ) * kAxisScale;
        rightY = static_cast<float>(state.lRz) * kAxisScale;
    } else if (state.lRz != 0) {
        rightX = static_cast<float>(state.lRz) * kAxisScale;
        rightY = static_cast<float>(state.rglSlider[0]) * kAxisScale;
    }
}
