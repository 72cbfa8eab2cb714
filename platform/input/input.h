// The joystick API: enumerate the attached game controllers, open them as devices, give
// their axes a range, and read one state record per poll. Built on SDL's game-controller
// and joystick API; nothing here needs a window.
//
// A controller that SDL knows as a game controller reads in its standard layout: left stick
// on lX/lY, right stick on lRx/lRy, the triggers on the two sliders (so they never read as a
// stick), the D-pad on the first point-of-view hat, and the buttons in the order A, B, X, Y,
// left shoulder, right shoulder, back, start, left stick, right stick. Any other joystick gives
// its raw axes in the order lX, lY, lZ, lRx, lRy, lRz, slider 0, slider 1, its raw buttons in
// order and its hats as the point-of-view hats. An axis at rest reads exactly 0 whatever
// range it was given.
#pragma once

#include "platform/win32/win32.h"

constexpr DWORD DIRECTINPUT_VERSION = 0x0800;

// Error results (all negative, so FAILED() holds).
constexpr HRESULT DIERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DIERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DIERR_GENERIC = E_FAIL;
constexpr HRESULT DIERR_NOTINITIALIZED = static_cast<HRESULT>(0x80070015u);
constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT DIERR_OBJECTNOTFOUND = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT DIERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT DIERR_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
constexpr HRESULT DIERR_UNPLUGGED = static_cast<HRESULT>(0x80040209u);
// A call that changed nothing (already acquired, already released).
constexpr HRESULT DI_NOEFFECT = S_FALSE;

// Device classes and enumeration flags.
constexpr DWORD DI8DEVCLASS_ALL = 0;
constexpr DWORD DI8DEVCLASS_GAMECTRL = 4;
constexpr DWORD DIEDFL_ALLDEVICES = 0;
constexpr DWORD DIEDFL_ATTACHEDONLY = 1;

// Enumeration callbacks answer one of these.
constexpr BOOL DIENUM_STOP = FALSE;
constexpr BOOL DIENUM_CONTINUE = TRUE;

// Cooperative levels.
constexpr DWORD DISCL_EXCLUSIVE = 0x1;
constexpr DWORD DISCL_NONEXCLUSIVE = 0x2;
constexpr DWORD DISCL_FOREGROUND = 0x4;
constexpr DWORD DISCL_BACKGROUND = 0x8;

// Object types: the kind in the low byte, the instance number above it.
constexpr DWORD DIDFT_ALL = 0;
constexpr DWORD DIDFT_RELAXIS = 0x01;
constexpr DWORD DIDFT_ABSAXIS = 0x02;
constexpr DWORD DIDFT_AXIS = DIDFT_RELAXIS | DIDFT_ABSAXIS;
constexpr DWORD DIDFT_PSHBUTTON = 0x04;
constexpr DWORD DIDFT_TGLBUTTON = 0x08;
constexpr DWORD DIDFT_BUTTON = DIDFT_PSHBUTTON | DIDFT_TGLBUTTON;
constexpr DWORD DIDFT_POV = 0x10;
constexpr DWORD DIDFT_MAKEINSTANCE(DWORD n) {
    return (n & 0xFFFFu) << 8;
}
constexpr DWORD DIDFT_GETINSTANCE(DWORD type) {
    return (type >> 8) & 0xFFFFu;
}
constexpr DWORD DIDFT_GETTYPE(DWORD type) {
    return type & 0xFFu;
}

// Axis instance numbers: the axis's place in the state record.
enum : DWORD {
    DIAXIS_X = 0,
    DIAXIS_Y,
    DIAXIS_Z,
    DIAXIS_RX,
    DIAXIS_RY,
    DIAXIS_RZ,
    DIAXIS_SLIDER0,
    DIAXIS_SLIDER1,
    DIAXIS_COUNT
};

// How a property header names its object.
constexpr DWORD DIPH_DEVICE = 0;  // every axis of the device; dwObj must be 0
constexpr DWORD DIPH_BYID = 2;    // dwObj is an object's dwType

using DIPROPERTY = int;
constexpr DIPROPERTY DIPROP_RANGE = 4;

struct DIPROPHEADER {
    DWORD dwSize;        // size of the whole property record
    DWORD dwHeaderSize;  // sizeof(DIPROPHEADER)
    DWORD dwObj;
    DWORD dwHow;
};

struct DIPROPRANGE {
    DIPROPHEADER diph;
    LONG lMin;
    LONG lMax;
};

// A point-of-view hat reads this while centred, otherwise hundredths of degrees clockwise
// from up.
constexpr DWORD DIPOV_CENTERED = 0xFFFFFFFFu;

// The state record of one controller.
struct DIJOYSTATE2 {
    LONG lX;
    LONG lY;
    LONG lZ;
    LONG lRx;
    LONG lRy;
    LONG lRz;
    LONG rglSlider[2];
    DWORD rgdwPOV[4];
    BYTE rgbButtons[128];  // 0x80 while down, 0 while up
};

struct DIDATAFORMAT {
    DWORD dwDataSize;
};
// The only data format the layer reads: a DIJOYSTATE2.
extern const DIDATAFORMAT c_dfDIJoystick2;

// Names one attached controller for as long as it stays attached.
struct DIDEVICEID {
    std::int32_t instance = -1;
};

struct DIDEVICEINSTANCEW {
    DIDEVICEID guidInstance;
};

struct DIDEVICEOBJECTINSTANCEW {
    DWORD dwType;  // kind | DIDFT_MAKEINSTANCE(number)
};

using LPDIENUMDEVICESCALLBACKW = BOOL (*)(const DIDEVICEINSTANCEW* instance, void* context);
using LPDIENUMDEVICEOBJECTSCALLBACKW = BOOL (*)(const DIDEVICEOBJECTINSTANCEW* object,
                                                void* context);

// One opened controller. It starts unacquired: Poll and GetDeviceState fail until Acquire
// succeeds, and a controller that is unplugged loses its acquisition.
class IDirectInputDevice8W {
  public:
    // Only c_dfDIJoystick2 is accepted.
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    // Kept for the record; SDL itself holds back controller input while none of the
    // program's windows has the focus.
    virtual HRESULT SetCooperativeLevel(const void* window, DWORD flags) = 0;
    // Axes, then buttons, then hats, filtered by kind (DIDFT_ALL gives every object).
    virtual HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKW callback, void* context,
                                DWORD flags) = 0;
    // DIPROP_RANGE with a DIPROPRANGE: lMin < lMax. An axis at rest reads the whole half of
    // lMin + lMax (so 0 for -32767..32768), full deflection reads lMin and lMax.
    virtual HRESULT SetProperty(DIPROPERTY property, const DIPROPHEADER* header) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    // Takes in what the controller reported since the last poll.
    virtual HRESULT Poll() = 0;
    // size must be sizeof(DIJOYSTATE2).
    virtual HRESULT GetDeviceState(DWORD size, void* data) = 0;
    // Closes the device and frees it; the pointer is dead afterwards.
    virtual DWORD Release() = 0;

  protected:
    virtual ~IDirectInputDevice8W() = default;
};

class IDirectInput8W {
  public:
    // Calls back once per attached controller in SDL's order until the callback stops.
    virtual HRESULT EnumDevices(DWORD devClass, LPDIENUMDEVICESCALLBACKW callback, void* context,
                                DWORD flags) = 0;
    // outer must be null: devices cannot be aggregated.
    virtual HRESULT CreateDevice(const DIDEVICEID& instance, IDirectInputDevice8W** device,
                                 void* outer) = 0;
    // Frees the object; devices made from it stay usable until their own Release.
    virtual DWORD Release() = 0;

  protected:
    virtual ~IDirectInput8W() = default;
};

// Brings up SDL's game-controller and joystick support. version must be DIRECTINPUT_VERSION
// and outer null.
HRESULT DirectInput8Create(DWORD version, IDirectInput8W** out, void* outer);
