/*
 * Keeps a table of SDL virtual joysticks and lets a caller drive them through integer handles.
 * Attaching creates the device, teaches SDL a mapping if the pad is a mapped one, opens it and
 * stores the open joystick in the table; the setters then look that joystick up by handle and
 * write to it. For mapped pads the same index tables build the mapping and pick the raw control to
 * write, so the two translations cancel out. Each attached pad holds its own reference on the SDL
 * subsystems until it is detached.
 */
#include "platform/input/virtual_pad.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr Uint32 kSubsystems = SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK;

constexpr int kMappedAxes = 6;
constexpr int kMappedButtons = 15;

// Raw index of each control of a mapped pad, in the order of PadAxis and PadButton.
constexpr int kRawOfAxis[kMappedAxes] = {1, 2, 4, 5, 0, 3};
// PadButton::X is 2, so it presses raw button 3, and the mapping field "x:b3" leads that back to
// X. The order must follow PadButton and kButtonNames.
constexpr int kRawOfButton[kMappedButtons] = {5, 4, 3, 2, 1, 10, 0, 9, 8, 7, 6, 11, 12, 13, 14};
constexpr const char* kAxisNames[kMappedAxes] = {"leftx",  "lefty",       "rightx",
                                                 "righty", "lefttrigger", "righttrigger"};
constexpr const char* kButtonNames[kMappedButtons] = {"a",
                                                      "b",
                                                      "x",
                                                      "y",
                                                      "back",
                                                      "guide",
                                                      "start",
                                                      "leftstick",
                                                      "rightstick",
                                                      "leftshoulder",
                                                      "rightshoulder",
                                                      "dpup",
                                                      "dpdown",
                                                      "dpleft",
                                                      "dpright"};

constexpr const char* kMappedName = "Quarvennix virtual pad";
constexpr const char* kRawName = "Quarvennix virtual joystick";
// SDL finds a mapping by the joystick's GUID, which it builds from these ids; without them
// the GUID carries the name and an added mapping is never matched.
constexpr Uint16 kVendorId = 0xF00D;
constexpr Uint16 kMappedProductId = 1;
constexpr Uint16 kRawProductId = 2;

struct Pad {
    SDL_Joystick* joystick = nullptr;  // null once detached
    VirtualPadKind kind = VirtualPadKind::Mapped;
};

// A handle is an index into this table. Detaching only nulls the slot, since erasing it would
// shift the handles of later pads.
std::vector<Pad> Pads;

// Yields the GUID, the name, then fields such as "a:b5,", "leftx:a1," and "lefttrigger:+a0,".
std::string MappingFor(SDL_JoystickGUID guid) {
    // 32 hex digits and the terminator.
    char text[33];
    SDL_JoystickGetGUIDString(guid, text, sizeof text);
    std::string mapping = std::string(text) + "," + kMappedName + ",";
    char field[40];
    for (int i = 0; i < kMappedButtons; ++i) {
        std::snprintf(field, sizeof field, "%s:b%d,", kButtonNames[i], kRawOfButton[i]);
        mapping += field;
    }
    for (int i = 0; i < kMappedAxes; ++i) {
        // The triggers use the positive half of their raw axis, so they rest at 0.
        const bool trigger = i >= static_cast<int>(PadAxis::LeftTrigger);
        std::snprintf(field, sizeof field, "%s:%sa%d,", kAxisNames[i], trigger ? "+" : "",
                      kRawOfAxis[i]);
        mapping += field;
    }
    return mapping;
}

// Gives null for an unknown handle, a detached pad or a pad of the other kind, so a raw index
// never reaches a mapped pad.
SDL_Joystick* Lookup(int pad, VirtualPadKind kind) {
    if (pad < 0 || pad >= static_cast<int>(Pads.size())) return nullptr;
    if (Pads[pad].kind != kind) return nullptr;
    return Pads[pad].joystick;
}

// Saturates before narrowing: 40000 becomes 32767, where a bare cast would wrap to -25536.
Sint16 ClampAxis(int value) {
    return static_cast<Sint16>(value < -32768 ? -32768 : (value > 32767 ? 32767 : value));
}

}  // namespace

int VirtualPadAttach(VirtualPadKind kind) {
    if (SDL_InitSubSystem(kSubsystems) != 0) return -1;
    // Zeroed, so a mapped pad has no hats; its D-pad is four buttons.
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;  // no built-in mapping: ours below, or none
    desc.vendor_id = kVendorId;
    if (kind == VirtualPadKind::Mapped) {
        desc.naxes = kMappedAxes;
        desc.nbuttons = kMappedButtons;
        desc.name = kMappedName;
        desc.product_id = kMappedProductId;
    } else {
        desc.naxes = kRawPadAxes;
        desc.nbuttons = kRawPadButtons;
        desc.nhats = kRawPadHats;
        desc.name = kRawName;
        desc.product_id = kRawProductId;
    }
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) {
        SDL_QuitSubSystem(kSubsystems);
        return -1;
    }
    // The GUID can be asked for only once the device exists, so the mapping follows the attach. A
    // second mapped pad merely updates the entry, which SDL reports as 0, so only a negative
    // result is a failure.
    if (kind == VirtualPadKind::Mapped &&
        SDL_GameControllerAddMapping(MappingFor(SDL_JoystickGetDeviceGUID(index)).c_str()) < 0) {
        SDL_JoystickDetachVirtual(index);
        SDL_QuitSubSystem(kSubsystems);
        return -1;
    }
    // The setters need an open joystick, not a device index. From here on a failure must undo both
    // the attach and the subsystem reference.
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    if (!joystick) {
        SDL_JoystickDetachVirtual(index);
        SDL_QuitSubSystem(kSubsystems);
        return -1;
    }
    Pads.push_back(Pad{joystick, kind});
    return static_cast<int>(Pads.size()) - 1;
}

bool VirtualPadDetach(int pad) {
    if (pad < 0 || pad >= static_cast<int>(Pads.size()) || !Pads[pad].joystick) return false;
    SDL_Joystick* joystick = Pads[pad].joystick;
    // Device indices shift as controllers come and go, so the current one is searched for by
    // instance id, read while the joystick is still open.
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    }
    SDL_JoystickClose(joystick);
    Pads[pad].joystick = nullptr;
    // Gives back the reference taken by the attach, after the close because this may shut SDL's
    // joystick support down.
    SDL_QuitSubSystem(kSubsystems);
    return true;
}

void VirtualPadDetachAll() {
    for (int pad = 0; pad < static_cast<int>(Pads.size()); ++pad) VirtualPadDetach(pad);
    // Handles start again at 0 after this.
    Pads.clear();
}

bool VirtualPadSetAxis(int pad, PadAxis axis, int value) {
    SDL_Joystick* joystick = Lookup(pad, VirtualPadKind::Mapped);
    const int a = static_cast<int>(axis);
    if (!joystick || a < 0 || a >= kMappedAxes) return false;
    return SDL_JoystickSetVirtualAxis(joystick, kRawOfAxis[a], ClampAxis(value)) == 0;
}

bool VirtualPadSetButton(int pad, PadButton button, bool down) {
    SDL_Joystick* joystick = Lookup(pad, VirtualPadKind::Mapped);
    const int b = static_cast<int>(button);
    if (!joystick || b < 0 || b >= kMappedButtons) return false;
    return SDL_JoystickSetVirtualButton(joystick, kRawOfButton[b], down ? 1 : 0) == 0;
}

bool VirtualPadSetRawAxis(int pad, int axis, int value) {
    SDL_Joystick* joystick = Lookup(pad, VirtualPadKind::Raw);
    if (!joystick) return false;
    // The index goes to SDL unchecked; one outside the pad's axes makes the call fail and gives
    // false.
    return SDL_JoystickSetVirtualAxis(joystick, axis, ClampAxis(value)) == 0;
}

bool VirtualPadSetRawButton(int pad, int button, bool down) {
    SDL_Joystick* joystick = Lookup(pad, VirtualPadKind::Raw);
    if (!joystick) return false;
    return SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0) == 0;
}

bool VirtualPadSetRawHat(int pad, int hat, int directions) {
    SDL_Joystick* joystick = Lookup(pad, VirtualPadKind::Raw);
    if (!joystick) return false;
    // Keeps the four direction bits: 3 is up and right, 0 centres the hat.
    return SDL_JoystickSetVirtualHat(joystick, hat, static_cast<Uint8>(directions & 0x0F)) == 0;
}
