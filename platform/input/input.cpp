/*
 * Offers a DirectInput style interface for game controllers and joysticks on top of SDL. A caller
 * creates the input object, enumerates devices, opens one by its instance ID, sets a data format,
 * acquires it, and then polls and reads the state. A device with an SDL controller mapping is read
 * through a fixed layout of buttons and axes, while other joysticks are read in their raw order.
 * Each object holds its own reference to the SDL subsystems, so a device can outlive the input
 * object that made it.
 */
#include "platform/input/input.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <new>

// Holds only the record's size. SetDataFormat accepts this object by address, or any format of the
// same size.
const DIDATAFORMAT c_dfDIJoystick2 = {sizeof(DIJOYSTATE2)};

namespace {

// SDL counts these starts, so each successful SDL_InitSubSystem here must be matched by one
// SDL_QuitSubSystem with the same flags.
constexpr Uint32 kSubsystems = SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK;

// Upper bounds for the button and hat counts a joystick reports, so that reading the state stays
// within the record's arrays.
constexpr int kMaxButtons = 128;
constexpr int kMaxHats = 4;

// Controller buttons in the order the state record gives them.
constexpr SDL_GameControllerButton kMappedButtons[] = {
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
};
constexpr int kMappedButtonCount = sizeof(kMappedButtons) / sizeof(kMappedButtons[0]);

// Which controller axis fills which axis of the state record; the Z pair stays empty, so the
// triggers can never be taken for a stick.
struct MappedAxis {
    DWORD slot;
    SDL_GameControllerAxis axis;
};
constexpr MappedAxis kMappedAxes[] = {
    {DIAXIS_X, SDL_CONTROLLER_AXIS_LEFTX},
    {DIAXIS_Y, SDL_CONTROLLER_AXIS_LEFTY},
    {DIAXIS_RX, SDL_CONTROLLER_AXIS_RIGHTX},
    {DIAXIS_RY, SDL_CONTROLLER_AXIS_RIGHTY},
    {DIAXIS_SLIDER0, SDL_CONTROLLER_AXIS_TRIGGERLEFT},
    {DIAXIS_SLIDER1, SDL_CONTROLLER_AXIS_TRIGGERRIGHT},
};

// Directions are in hundredths of a degree clockwise from up, so right is 9000. Combinations that
// no real hat gives, such as up with down, fall to the default and count as centred.
DWORD HatToPov(Uint8 hat) {
    switch (hat) {
        case SDL_HAT_UP:
            return 0;
        case SDL_HAT_RIGHTUP:
            return 4500;
        case SDL_HAT_RIGHT:
            return 9000;
        case SDL_HAT_RIGHTDOWN:
            return 13500;
        case SDL_HAT_DOWN:
            return 18000;
        case SDL_HAT_LEFTDOWN:
            return 22500;
        case SDL_HAT_LEFT:
            return 27000;
        case SDL_HAT_LEFTUP:
            return 31500;
        default:
            return DIPOV_CENTERED;
    }
}

// Rounds num / den to the nearest integer for num >= 0, den > 0.
std::int64_t DivideRounded(std::int64_t num, std::int64_t den) {
    // Adding half the divisor first turns truncation into rounding: 7 / 2 becomes (7 + 1) / 2 = 4.
    return (num + den / 2) / den;
}

struct AxisRange {
    LONG min = -32768;  // SDL's own range until the game sets one
    LONG max = 32767;
};

// SDL reports -32768..32767 with 0 at rest. Each half is stretched on its own so that rest
// stays on the centre of the range exactly and full deflection reaches both ends.
LONG ScaleAxis(Sint16 value, const AxisRange& range) {
    // With a range of 0..65535 the centre is 32767. A value of 32767 gives 32767 + 32768 = 65535,
    // and -32768 gives 32767 - 32767 = 0. The work is in 64 bits because a wide range times the
    // deflection would overflow 32.
    const std::int64_t lo = range.min;
    const std::int64_t hi = range.max;
    const std::int64_t centre = (lo + hi) / 2;  // truncated toward zero: -32767..32768 gives 0
    if (value >= 0) return static_cast<LONG>(centre + DivideRounded(value * (hi - centre), 32767));
    // The lower half divides by 32768 since SDL's negative side is one step longer. The value is
    // negated first because DivideRounded needs a numerator that is not negative.
    return static_cast<LONG>(centre - DivideRounded(-std::int64_t{value} * (centre - lo), 32768));
}

// An SDL index shifts as devices come and go, while the instance ID stays with its device. The ID
// is therefore looked up just before opening, and -1 means the device is no longer attached.
int SdlDeviceIndex(SDL_JoystickID instance) {
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == instance) return i;
    }
    return -1;
}

// One opened device. The constructor settles which axis slots, buttons and hats it has, and both
// enumeration and reading follow those counts. State can be read only between Acquire and
// Unacquire, and a lost device drops out of that state by itself.
class SdlDevice final : public IDirectInputDevice8W {
  public:
    // Takes over one reference to the joystick subsystem, given back on Release.
    SdlDevice(SDL_GameController* controller, SDL_Joystick* joystick)
        : controller_(controller), joystick_(joystick) {
        if (controller_) {
            axisCount_ = 0;
            for (const MappedAxis& a : kMappedAxes) axisSlots_[axisCount_++] = a.slot;
            buttonCount_ = kMappedButtonCount;
            hatCount_ = 1;  // the D-pad
        } else {
            const int axes = SDL_JoystickNumAxes(joystick_);
            // Clamped at both ends: SDL gives a negative count on error, and more axes than the
            // record has slots are left out.
            axisCount_ = axes < 0 ? 0 : (axes > int{DIAXIS_COUNT} ? int{DIAXIS_COUNT} : axes);
            // Raw axes take the slots in order, so the third one does land on Z, unlike with a
            // mapped controller.
            for (int i = 0; i < axisCount_; ++i) axisSlots_[i] = static_cast<DWORD>(i);
            const int buttons = SDL_JoystickNumButtons(joystick_);
            buttonCount_ = buttons < 0 ? 0 : (buttons > kMaxButtons ? kMaxButtons : buttons);
            const int hats = SDL_JoystickNumHats(joystick_);
            hatCount_ = hats < 0 ? 0 : (hats > kMaxHats ? kMaxHats : hats);
        }
    }

    HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
        // The address is compared first, so the format's fields are read only when it is some
        // other object.
        if (format != &c_dfDIJoystick2 && (!format || format->dwDataSize != sizeof(DIJOYSTATE2)))
            return DIERR_INVALIDPARAM;
        formatSet_ = true;
        return S_OK;
    }

    HRESULT SetCooperativeLevel(const void*, DWORD flags) override {
        const DWORD sharing = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
        const DWORD focus = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
        // Only contradictory pairs are refused. The flags are not stored, so the choice does not
        // alter how the device is read.
        if (sharing == (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE) ||
            focus == (DISCL_FOREGROUND | DISCL_BACKGROUND))
            return DIERR_INVALIDPARAM;
        return S_OK;
    }

    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKW callback, void* context,
                        DWORD flags) override {
        if (!callback) return DIERR_INVALIDPARAM;
        // Returns true to go on. Kinds that the flags leave out are skipped without a call to the
        // callback, and the ID offered joins the kind with the instance number, the form
        // SetProperty takes back.
        auto offer = [&](DWORD kind, DWORD instance) {
            if (flags != DIDFT_ALL && !(flags & kind)) return true;
            const DIDEVICEOBJECTINSTANCEW object{kind | DIDFT_MAKEINSTANCE(instance)};
            return callback(&object, context) != DIENUM_STOP;
        };
        for (int i = 0; i < axisCount_; ++i)
            if (!offer(DIDFT_ABSAXIS, axisSlots_[i])) return S_OK;
        for (int i = 0; i < buttonCount_; ++i)
            if (!offer(DIDFT_PSHBUTTON, static_cast<DWORD>(i))) return S_OK;
        for (int i = 0; i < hatCount_; ++i)
            if (!offer(DIDFT_POV, static_cast<DWORD>(i))) return S_OK;
        return S_OK;
    }

    HRESULT SetProperty(DIPROPERTY property, const DIPROPHEADER* header) override {
        // The header's own size is checked before its other fields are relied on, and the full
        // record's size before the range is read.
        if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
        if (property != DIPROP_RANGE) return DIERR_UNSUPPORTED;
        if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
        // The header is the first member of the range record, as the caller built it.
        const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
        // An empty or reversed range is refused, so ScaleAxis can count on min being below max.
        if (range->lMin >= range->lMax) return DIERR_INVALIDPARAM;
        const AxisRange value{range->lMin, range->lMax};
        if (header->dwHow == DIPH_DEVICE) {
            if (header->dwObj != 0) return DIERR_INVALIDPARAM;
            // Slots the device does not have are set too, which does no harm because reading never
            // looks at them.
            for (AxisRange& r : ranges_) r = value;
            return S_OK;
        }
        if (header->dwHow != DIPH_BYID) return DIERR_INVALIDPARAM;
        if (!(DIDFT_GETTYPE(header->dwObj) & DIDFT_AXIS)) return DIERR_UNSUPPORTED;
        const DWORD slot = DIDFT_GETINSTANCE(header->dwObj);
        // The slot must be one this device has. The search also keeps the index into the ranges
        // within bounds, since the number comes from the caller.
        for (int i = 0; i < axisCount_; ++i) {
            if (axisSlots_[i] == slot) {
                ranges_[slot] = value;
                return S_OK;
            }
        }
        return DIERR_OBJECTNOTFOUND;
    }

    HRESULT Acquire() override {
        if (!formatSet_) return DIERR_INVALIDPARAM;
        // Tested before the acquired flag, so a device that was unplugged while acquired reports
        // that and not a harmless repeat.
        if (!SDL_JoystickGetAttached(joystick_)) return DIERR_UNPLUGGED;
        if (acquired_) return DI_NOEFFECT;
        acquired_ = true;
        return S_OK;
    }

    HRESULT Unacquire() override {
        if (!acquired_) return DI_NOEFFECT;
        acquired_ = false;
        return S_OK;
    }

    HRESULT Poll() override {
        if (!acquired_) return DIERR_NOTACQUIRED;
        SDL_JoystickUpdate();
        if (!SDL_JoystickGetAttached(joystick_)) {
            // Cleared so that later reads fail with DIERR_NOTACQUIRED until the caller acquires
            // the device again.
            acquired_ = false;
            return DIERR_INPUTLOST;
        }
        return S_OK;
    }

    // Reads what SDL last gathered and does not refresh it; Poll does that. The record is filled
    // in a local and copied out at the end, so a refused call leaves the caller's data alone.
    HRESULT GetDeviceState(DWORD size, void* data) override {
        if (size != sizeof(DIJOYSTATE2) || !data) return DIERR_INVALIDPARAM;
        if (!acquired_) return DIERR_NOTACQUIRED;
        DIJOYSTATE2 state{};
        // The order must match the DIAXIS slot numbers, because slots index this table directly.
        LONG* axes[DIAXIS_COUNT] = {&state.lX,           &state.lY,          &state.lZ,
                                    &state.lRx,          &state.lRy,         &state.lRz,
                                    &state.rglSlider[0], &state.rglSlider[1]};
        // A zeroed direction would mean up, so every hat starts centred, including those the
        // device lacks.
        for (DWORD& pov : state.rgdwPOV) pov = DIPOV_CENTERED;
        if (controller_) {
            for (const MappedAxis& a : kMappedAxes)
                *axes[a.slot] =
                    ScaleAxis(SDL_GameControllerGetAxis(controller_, a.axis), ranges_[a.slot]);
            // A pressed button is reported in the high bit, 0x80, and the index follows the order
            // of kMappedButtons.
            for (int i = 0; i < kMappedButtonCount; ++i)
                state.rgbButtons[i] =
                    SDL_GameControllerGetButton(controller_, kMappedButtons[i]) ? 0x80 : 0;
            // The four D-pad buttons are joined into one hat value: up with right gives
            // SDL_HAT_RIGHTUP and so 4500.
            Uint8 hat = SDL_HAT_CENTERED;
            if (SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_UP))
                hat |= SDL_HAT_UP;
            if (SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_DOWN))
                hat |= SDL_HAT_DOWN;
            if (SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_LEFT))
                hat |= SDL_HAT_LEFT;
            if (SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_RIGHT))
                hat |= SDL_HAT_RIGHT;
            state.rgdwPOV[0] = HatToPov(hat);
        } else {
            // Here a slot equals its axis number, so the same index serves both. Slots beyond the
            // count keep 0.
            for (int i = 0; i < axisCount_; ++i)
                *axes[i] = ScaleAxis(SDL_JoystickGetAxis(joystick_, i), ranges_[i]);
            for (int i = 0; i < buttonCount_; ++i)
                state.rgbButtons[i] = SDL_JoystickGetButton(joystick_, i) ? 0x80 : 0;
            for (int i = 0; i < hatCount_; ++i)
                state.rgdwPOV[i] = HatToPov(SDL_JoystickGetHat(joystick_, i));
        }
        *static_cast<DIJOYSTATE2*>(data) = state;
        return S_OK;
    }

    // There is no reference count, so the first call ends the object and the pointer must not be
    // used again.
    DWORD Release() override {
        // Closing the controller also closes its joystick, so just one of the two is closed.
        if (controller_)
            SDL_GameControllerClose(controller_);
        else
            SDL_JoystickClose(joystick_);
        delete this;
        // Last, because the handle must be closed while the subsystem is still up. No member is
        // used after the delete.
        SDL_QuitSubSystem(kSubsystems);
        return 0;
    }

  private:
    SDL_GameController* controller_;  // null for a joystick without a mapping
    SDL_Joystick* joystick_;          // the controller's own joystick when mapped
    // Only the first axisCount_ entries are in use.
    DWORD axisSlots_[DIAXIS_COUNT] = {};
    int axisCount_ = 0;
    int buttonCount_ = 0;
    int hatCount_ = 0;
    // Indexed by slot, not by position in axisSlots_.
    AxisRange ranges_[DIAXIS_COUNT];
    bool formatSet_ = false;
    bool acquired_ = false;
};

// Keeps no data of its own; its lifetime stands for one reference to the subsystems, taken in
// DirectInput8Create.
class SdlInput final : public IDirectInput8W {
  public:
    HRESULT EnumDevices(DWORD devClass, LPDIENUMDEVICESCALLBACKW callback, void* context,
                        DWORD) override {
        if (!callback) return DIERR_INVALIDPARAM;
        // A class with no devices here is not an error: the callback is not called and the result
        // is success.
        if (devClass != DI8DEVCLASS_ALL && devClass != DI8DEVCLASS_GAMECTRL) return S_OK;
        // SDL lists attached devices only, so both enumeration flags give the same list.
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            // The ID handed out is SDL's instance ID, which CreateDevice turns back into an index.
            const DIDEVICEINSTANCEW instance{DIDEVICEID{SDL_JoystickGetDeviceInstanceID(i)}};
            if (callback(&instance, context) == DIENUM_STOP) break;
        }
        return S_OK;
    }

    HRESULT CreateDevice(const DIDEVICEID& instance, IDirectInputDevice8W** device,
                         void* outer) override {
        if (!device) return DIERR_INVALIDPARAM;
        *device = nullptr;
        if (outer) return DIERR_NOAGGREGATION;
        const int index = SdlDeviceIndex(instance.instance);
        if (index < 0) return DIERR_DEVICENOTREG;
        // The new device's own reference. From here on each failure must give it back.
        if (SDL_InitSubSystem(kSubsystems) != 0) return DIERR_GENERIC;
        SDL_GameController* controller = nullptr;
        SDL_Joystick* joystick = nullptr;
        if (SDL_IsGameController(index)) {
            controller = SDL_GameControllerOpen(index);
            if (controller) joystick = SDL_GameControllerGetJoystick(controller);
        }
        // A device without a mapping, or one whose controller could not be opened, is opened as a
        // plain joystick.
        if (!joystick) joystick = SDL_JoystickOpen(index);
        if (!joystick) {
            SDL_QuitSubSystem(kSubsystems);
            return DIERR_GENERIC;
        }
        // The nothrow form turns a lack of memory into an error code, after the handle and the
        // subsystem reference have been given back.
        auto* made = new (std::nothrow) SdlDevice(controller, joystick);
        if (!made) {
            if (controller)
                SDL_GameControllerClose(controller);
            else
                SDL_JoystickClose(joystick);
            SDL_QuitSubSystem(kSubsystems);
            return DIERR_OUTOFMEMORY;
        }
        *device = made;
        return S_OK;
    }

    // Devices made earlier stay usable, since each holds its own subsystem reference.
    DWORD Release() override {
        delete this;
        SDL_QuitSubSystem(kSubsystems);
        return 0;
    }
};

}  // namespace

HRESULT DirectInput8Create(DWORD version, IDirectInput8W** out, void* outer) {
    if (!out) return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (outer) return DIERR_NOAGGREGATION;
    if (version != DIRECTINPUT_VERSION) return DIERR_INVALIDPARAM;
    // This reference passes to the new object and is given back in its Release, or just below if
    // the object cannot be made.
    if (SDL_InitSubSystem(kSubsystems) != 0) return DIERR_NOTINITIALIZED;
    auto* made = new (std::nothrow) SdlInput;
    if (!made) {
        SDL_QuitSubSystem(kSubsystems);
        return DIERR_OUTOFMEMORY;
    }
    *out = made;
    return S_OK;
}
