// The joystick API over SDL, driven by software controllers.
#include "platform/input/input.h"
#include "platform/input/virtual_pad.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/pad_layout.h"

namespace {

// Tests the DirectInput-style joystick API against virtual pads that the tests attach and move
// themselves. A fixture creates the input object, and its helpers enumerate controllers through
// callbacks, open one and read its state, so a typical test sets a control on a pad and then
// checks the field where it should appear. The pads outlast the input object that finds them, so
// they must be detached at the end of a test. A device needs a data format before it can be
// acquired, and must be acquired before it can be read.
BOOL CollectDevice(const DIDEVICEINSTANCEW* instance, void* context) {
    static_cast<std::vector<DIDEVICEID>*>(context)->push_back(instance->guidInstance);
    return DIENUM_CONTINUE;
}

// The collected dwType holds both the object's kind and its instance number, so one value is
// enough to check what was reported and in which order.
BOOL CollectObject(const DIDEVICEOBJECTINSTANCEW* object, void* context) {
    static_cast<std::vector<DWORD>*>(context)->push_back(object->dwType);
    return DIENUM_CONTINUE;
}

// Owns the input object and the devices put into its list. A test that calls CreateDevice itself
// must add the result to the list, or it will not be released.
class InputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(DirectInput8Create(DIRECTINPUT_VERSION, &input, nullptr), S_OK);
    }

    void TearDown() override {
        // Devices go before the input object that made them. Detaching the pads last keeps them
        // out of the next test, which may expect an empty enumeration.
        for (IDirectInputDevice8W* device : devices) device->Release();
        if (input) input->Release();
        VirtualPadDetachAll();
    }

    std::vector<DIDEVICEID> Enumerate() {
        std::vector<DIDEVICEID> found;
        EXPECT_EQ(
            input->EnumDevices(DI8DEVCLASS_GAMECTRL, CollectDevice, &found, DIEDFL_ATTACHEDONLY),
            S_OK);
        return found;
    }

    // Opens the n-th attached controller with the joystick format and acquires it.
    IDirectInputDevice8W* Open(size_t n) {
        // Enumerates afresh on each call, so n counts the pads attached now, in the order the API
        // reports them. An n past the end gives nullptr, which callers must check.
        const std::vector<DIDEVICEID> found = Enumerate();
        if (n >= found.size()) return nullptr;
        IDirectInputDevice8W* device = nullptr;
        if (FAILED(input->CreateDevice(found[n], &device, nullptr))) return nullptr;
        // Listed before the checks below, so TearDown releases the device even if one of them
        // fails.
        devices.push_back(device);
        // The format has to come before Acquire, which refuses a device without one.
        EXPECT_EQ(device->SetDataFormat(&c_dfDIJoystick2), S_OK);
        EXPECT_EQ(device->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND), S_OK);
        EXPECT_EQ(device->Acquire(), S_OK);
        return device;
    }

    // Returns the result unchecked so that tests can also expect refusals. With DIPH_BYID the
    // object is a type and instance id; with DIPH_DEVICE it is 0.
    static HRESULT SetRange(IDirectInputDevice8W* device, DWORD how, DWORD object, LONG min,
                            LONG max) {
        DIPROPRANGE range{};
        range.diph.dwSize = sizeof(DIPROPRANGE);
        range.diph.dwHeaderSize = sizeof(DIPROPHEADER);
        range.diph.dwObj = object;
        range.diph.dwHow = how;
        range.lMin = min;
        range.lMax = max;
        // Only the header's address is passed; dwSize says that the whole DIPROPRANGE, with its
        // limits, lies behind it.
        return device->SetProperty(DIPROP_RANGE, &range.diph);
    }

    // Polls first so that the state reflects what the pad was just set to. The checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    static DIJOYSTATE2 Read(IDirectInputDevice8W* device) {
        DIJOYSTATE2 state{};
        EXPECT_EQ(device->Poll(), S_OK);
        EXPECT_EQ(device->GetDeviceState(sizeof state, &state), S_OK);
        return state;
    }

    IDirectInput8W* input = nullptr;
    std::vector<IDirectInputDevice8W*> devices;
};

TEST_F(InputTest, EnumeratesAttachedControllersInOrderUntilStopped) {
    EXPECT_TRUE(Enumerate().empty());
    for (int i = 0; i < 5; ++i)
        ASSERT_GE(VirtualPadAttach(i % 2 ? VirtualPadKind::Raw : VirtualPadKind::Mapped), 0);
    const std::vector<DIDEVICEID> all = Enumerate();
    ASSERT_EQ(all.size(), 5u);

    struct Counter {
        std::vector<DIDEVICEID> seen;
    } counter;
    input->EnumDevices(
        DI8DEVCLASS_GAMECTRL,
        [](const DIDEVICEINSTANCEW* instance, void* context) -> BOOL {
            auto* c = static_cast<Counter*>(context);
            c->seen.push_back(instance->guidInstance);
            // The size is tested after the push, so the fourth controller is kept and stops the
            // walk: sizes 1 to 3 continue, 4 stops, and the fifth pad is not seen.
            return c->seen.size() < 4 ? DIENUM_CONTINUE : DIENUM_STOP;
        },
        &counter, DIEDFL_ATTACHEDONLY);
    ASSERT_EQ(counter.seen.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(counter.seen[i].instance, all[i].instance);

    // The order is that of attachment: mapped and raw pads alternate, told apart by their axes.
    for (size_t n = 0; n < all.size(); ++n) {
        IDirectInputDevice8W* device = Open(n);
        ASSERT_NE(device, nullptr);
        std::vector<DWORD> axes;
        device->EnumObjects(CollectObject, &axes, DIDFT_AXIS);
        EXPECT_EQ(axes.size(), n % 2 ? static_cast<size_t>(kRawPadAxes) : 6u) << n;
    }
}

TEST_F(InputTest, MappedButtonsFollowTheStandardOrder) {
    const int pad = VirtualPadAttach(VirtualPadKind::Mapped);
    ASSERT_GE(pad, 0);
    IDirectInputDevice8W* device = Open(0);
    ASSERT_NE(device, nullptr);

    for (const auto& row : kStandardButtons) {
        SCOPED_TRACE(row.index);
        ASSERT_TRUE(VirtualPadSetButton(pad, row.button, true));
        const DIJOYSTATE2 state = Read(device);
        // Checking all 128 places shows that the button lands on its index and nowhere else.
        for (int b = 0; b < 128; ++b) EXPECT_EQ(state.rgbButtons[b], b == row.index ? 0x80 : 0);
        // Released again so that the next row finds only its own button down.
        ASSERT_TRUE(VirtualPadSetButton(pad, row.button, false));
    }

    // The guide button has no place; the D-pad is the first hat.
    ASSERT_TRUE(VirtualPadSetButton(pad, PadButton::Guide, true));
    ASSERT_TRUE(VirtualPadSetButton(pad, PadButton::DpadDown, true));
    ASSERT_TRUE(VirtualPadSetButton(pad, PadButton::DpadLeft, true));
    const DIJOYSTATE2 state = Read(device);
    for (int b = 0; b < 128; ++b) EXPECT_EQ(state.rgbButtons[b], 0) << b;
    // Hats read in hundredths of a degree clockwise from up: down is 18000, left is 27000, and
    // both together give 22500.
    EXPECT_EQ(state.rgdwPOV[0], 22500u);
    EXPECT_EQ(state.rgdwPOV[1], DIPOV_CENTERED);
}

TEST_F(InputTest, MappedSticksLandOnTheirAxesAndTriggersOnTheSliders) {
    const int pad = VirtualPadAttach(VirtualPadKind::Mapped);
    ASSERT_GE(pad, 0);
    IDirectInputDevice8W* device = Open(0);
    ASSERT_NE(device, nullptr);

    DIJOYSTATE2 state = Read(device);
    EXPECT_EQ(state.lX, 0);
    EXPECT_EQ(state.lY, 0);
    EXPECT_EQ(state.lRx, 0);
    EXPECT_EQ(state.lRy, 0);
    EXPECT_EQ(state.rglSlider[0], 0);
    EXPECT_EQ(state.rglSlider[1], 0);

    // Four different values with mixed signs, so swapped axes or a flipped sign would show.
    VirtualPadSetAxis(pad, PadAxis::LeftX, 1000);
    VirtualPadSetAxis(pad, PadAxis::LeftY, -2000);
    VirtualPadSetAxis(pad, PadAxis::RightX, 3000);
    VirtualPadSetAxis(pad, PadAxis::RightY, -4000);
    state = Read(device);
    EXPECT_EQ(state.lX, 1000);
    EXPECT_EQ(state.lY, -2000);
    EXPECT_EQ(state.lRx, 3000);
    EXPECT_EQ(state.lRy, -4000);
    EXPECT_EQ(state.lZ, 0);
    EXPECT_EQ(state.lRz, 0);

    // Fully pulled triggers touch neither stick nor the Z pair.
    VirtualPadSetAxis(pad, PadAxis::RightX, 0);
    VirtualPadSetAxis(pad, PadAxis::RightY, 0);
    VirtualPadSetAxis(pad, PadAxis::LeftTrigger, 32767);
    VirtualPadSetAxis(pad, PadAxis::RightTrigger, 32767);
    state = Read(device);
    EXPECT_EQ(state.lRx, 0);
    EXPECT_EQ(state.lRy, 0);
    EXPECT_EQ(state.lZ, 0);
    EXPECT_EQ(state.lRz, 0);
    EXPECT_EQ(state.rglSlider[0], 32767);
    EXPECT_EQ(state.rglSlider[1], 32767);

    std::vector<DWORD> axes;
    ASSERT_EQ(device->EnumObjects(CollectObject, &axes, DIDFT_AXIS), S_OK);
    // Comparing whole vectors checks the number of axes, their order and their ids together; no Z
    // or Rz may appear.
    const std::vector<DWORD> expected = {DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(DIAXIS_X),
                                         DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(DIAXIS_Y),
                                         DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(DIAXIS_RX),
                                         DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(DIAXIS_RY),
                                         DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(DIAXIS_SLIDER0),
                                         DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(DIAXIS_SLIDER1)};
    EXPECT_EQ(axes, expected);
}

TEST_F(InputTest, RangeStretchesEachHalfAndKeepsRestAtTheCentre) {
    const int pad = VirtualPadAttach(VirtualPadKind::Mapped);
    ASSERT_GE(pad, 0);
    IDirectInputDevice8W* device = Open(0);
    ASSERT_NE(device, nullptr);
    // This range has no whole-number middle: (-32767 + 32768) / 2 is 0.5, yet rest must read
    // exactly 0.
    ASSERT_EQ(
        SetRange(device, DIPH_BYID, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(DIAXIS_X), -32767, 32768),
        S_OK);
    ASSERT_EQ(SetRange(device, DIPH_BYID, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(DIAXIS_Y), 0, 1000),
              S_OK);

    // Each half is scaled on its own, since raw values reach 32767 upwards but -32768 downwards.
    // For x, 16384 * 32768 / 32767 is just over 16384.5 and rounds to 16385, while -16384 * 32767
    // / 32768 is -16383.5 and gives -16384. For y, raw 1 adds only about 0.015 to 500, so it stays
    // at 500.
    const struct {
        int raw;
        LONG x;  // range -32767..32768
        LONG y;  // range 0..1000, centre 500
    } table[] = {
        {0, 0, 500},         {32767, 32768, 1000},  {-32768, -32767, 0},
        {16384, 16385, 750}, {-16384, -16384, 250}, {1, 1, 500},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.raw);
        VirtualPadSetAxis(pad, PadAxis::LeftX, row.raw);
        VirtualPadSetAxis(pad, PadAxis::LeftY, row.raw);
        VirtualPadSetAxis(pad, PadAxis::RightX, row.raw);
        const DIJOYSTATE2 state = Read(device);
        EXPECT_EQ(state.lX, row.x);
        EXPECT_EQ(state.lY, row.y);
        EXPECT_EQ(state.lRx, row.raw);  // no range given: SDL's own values
    }

    // The whole device at once.
    ASSERT_EQ(SetRange(device, DIPH_DEVICE, 0, -100, 100), S_OK);
    // RightX had no range of its own until now, so reading -100 shows that the device-wide setting
    // reached it.
    VirtualPadSetAxis(pad, PadAxis::RightX, -32768);
    EXPECT_EQ(Read(device).lRx, -100);
}

TEST_F(InputTest, BadRangesAreRefused) {
    ASSERT_GE(VirtualPadAttach(VirtualPadKind::Mapped), 0);
    IDirectInputDevice8W* device = Open(0);
    ASSERT_NE(device, nullptr);
    const DWORD x = DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(DIAXIS_X);
    // The minimum must lie strictly below the maximum: equal limits are refused just like reversed
    // ones.
    EXPECT_EQ(SetRange(device, DIPH_BYID, x, 10, 10), DIERR_INVALIDPARAM);
    EXPECT_EQ(SetRange(device, DIPH_BYID, x, 10, -10), DIERR_INVALIDPARAM);
    // A mapped pad has no Z axis, and a button has no range.
    EXPECT_EQ(SetRange(device, DIPH_BYID, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(DIAXIS_Z), 0, 10),
              DIERR_OBJECTNOTFOUND);
    // The button exists but has no such property, hence a different error from the missing axis
    // above.
    EXPECT_EQ(SetRange(device, DIPH_BYID, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(0), 0, 10),
              DIERR_UNSUPPORTED);
    // The size given covers the header alone, so there are no limits behind it to read and the
    // call must be refused.
    DIPROPHEADER header{sizeof(DIPROPHEADER), sizeof(DIPROPHEADER), x, DIPH_BYID};
    EXPECT_EQ(device->SetProperty(DIPROP_RANGE, &header), DIERR_INVALIDPARAM);
}

TEST_F(InputTest, RawJoystickGivesItsControlsInOrder) {
    const int pad = VirtualPadAttach(VirtualPadKind::Raw);
    ASSERT_GE(pad, 0);
    IDirectInputDevice8W* device = Open(0);
    ASSERT_NE(device, nullptr);

    // Axis a gets 100 * (a + 1), that is 100, 200, 300 and so on, so two axes in the wrong order
    // would show.
    for (int a = 0; a < kRawPadAxes; ++a) VirtualPadSetRawAxis(pad, a, 100 * (a + 1));
    VirtualPadSetRawButton(pad, 0, true);
    VirtualPadSetRawButton(pad, kRawPadButtons - 1, true);
    VirtualPadSetRawHat(pad, 0, 0x02);         // right
    VirtualPadSetRawHat(pad, 1, 0x01 | 0x08);  // up and left
    const DIJOYSTATE2 state = Read(device);
    // Lists the state's fields in the order raw axes fill them. It has eight entries, so
    // kRawPadAxes must not exceed 8.
    const LONG axes[] = {state.lX,  state.lY,  state.lZ,           state.lRx,
                         state.lRy, state.lRz, state.rglSlider[0], state.rglSlider[1]};
    for (int a = 0; a < kRawPadAxes; ++a) EXPECT_EQ(axes[a], 100 * (a + 1)) << a;
    for (int b = 0; b < 128; ++b)
        EXPECT_EQ(state.rgbButtons[b], b == 0 || b == kRawPadButtons - 1 ? 0x80 : 0) << b;
    // Right is 9000, a quarter turn from up; up and left together are 31500, halfway between 27000
    // and a full turn of 36000.
    EXPECT_EQ(state.rgdwPOV[0], 9000u);
    EXPECT_EQ(state.rgdwPOV[1], 31500u);
    EXPECT_EQ(state.rgdwPOV[2], DIPOV_CENTERED);

    std::vector<DWORD> objects;
    device->EnumObjects(CollectObject, &objects, DIDFT_ALL);
    EXPECT_EQ(objects.size(), static_cast<size_t>(kRawPadAxes + kRawPadButtons + kRawPadHats));
}

TEST_F(InputTest, ReadsNeedAcquisitionAndAnUnpluggedPadLosesIt) {
    const int pad = VirtualPadAttach(VirtualPadKind::Mapped);
    ASSERT_GE(pad, 0);
    const std::vector<DIDEVICEID> found = Enumerate();
    ASSERT_EQ(found.size(), 1u);
    // Created by hand because Open would already set the format and acquire, and the steps before
    // that are what is tested here.
    IDirectInputDevice8W* device = nullptr;
    ASSERT_EQ(input->CreateDevice(found[0], &device, nullptr), S_OK);
    devices.push_back(device);

    DIJOYSTATE2 state{};
    EXPECT_EQ(device->Acquire(), DIERR_INVALIDPARAM);  // no data format yet
    EXPECT_EQ(device->SetDataFormat(nullptr), DIERR_INVALIDPARAM);
    ASSERT_EQ(device->SetDataFormat(&c_dfDIJoystick2), S_OK);
    EXPECT_EQ(device->Poll(), DIERR_NOTACQUIRED);
    EXPECT_EQ(device->GetDeviceState(sizeof state, &state), DIERR_NOTACQUIRED);
    EXPECT_EQ(device->Acquire(), S_OK);
    // Acquiring twice is harmless and is answered with its own code, so a caller comparing with
    // S_OK must allow for it.
    EXPECT_EQ(device->Acquire(), DI_NOEFFECT);
    EXPECT_EQ(device->Poll(), S_OK);
    // The size must match the data format; even one byte less is refused.
    EXPECT_EQ(device->GetDeviceState(sizeof state - 1, &state), DIERR_INVALIDPARAM);
    EXPECT_EQ(device->GetDeviceState(sizeof state, &state), S_OK);
    EXPECT_EQ(device->Unacquire(), S_OK);
    EXPECT_EQ(device->Poll(), DIERR_NOTACQUIRED);
    EXPECT_EQ(device->Acquire(), S_OK);

    ASSERT_TRUE(VirtualPadDetach(pad));
    // The loss is reported as DIERR_INPUTLOST first. After the failed Acquire the device counts as
    // simply not acquired, so the same Poll then gives DIERR_NOTACQUIRED.
    EXPECT_EQ(device->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(device->Acquire(), DIERR_UNPLUGGED);
    EXPECT_EQ(device->Poll(), DIERR_NOTACQUIRED);
    EXPECT_TRUE(Enumerate().empty());
    // The gone controller can no longer be opened.
    IDirectInputDevice8W* again = nullptr;
    // The id was taken while the pad was attached; holding on to it does not keep the controller
    // available.
    EXPECT_EQ(input->CreateDevice(found[0], &again, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(again, nullptr);
}

TEST(InputCreate, RefusesOtherVersionsAndAggregation) {
    // Starts as a non-null dummy, so the null check below proves that the failed call cleared the
    // pointer.
    IDirectInput8W* input = reinterpret_cast<IDirectInput8W*>(1);
    EXPECT_TRUE(FAILED(DirectInput8Create(0x0700, &input, nullptr)));
    EXPECT_EQ(input, nullptr);
    // Only its address matters: a non-null outer object asks for aggregation.
    int outer = 0;
    EXPECT_TRUE(FAILED(DirectInput8Create(DIRECTINPUT_VERSION, &input, &outer)));
    EXPECT_EQ(input, nullptr);
}

TEST(InputCreate, DevicesOutliveTheInputObject) {
    IDirectInput8W* input = nullptr;
    ASSERT_EQ(DirectInput8Create(DIRECTINPUT_VERSION, &input, nullptr), S_OK);
    const int pad = VirtualPadAttach(VirtualPadKind::Mapped);
    ASSERT_GE(pad, 0);
    std::vector<DIDEVICEID> found;
    input->EnumDevices(DI8DEVCLASS_GAMECTRL, CollectDevice, &found, DIEDFL_ATTACHEDONLY);
    ASSERT_EQ(found.size(), 1u);
    IDirectInputDevice8W* device = nullptr;
    ASSERT_EQ(input->CreateDevice(found[0], &device, nullptr), S_OK);
    // The device is still held here and has to stay usable without its creator.
    input->Release();
    VirtualPadDetach(pad);  // the pad's own hold on SDL goes too

    // Setting the format needs no controller, so it succeeds with the pad gone; Acquire is the
    // call that notices.
    ASSERT_EQ(device->SetDataFormat(&c_dfDIJoystick2), S_OK);
    EXPECT_EQ(device->Acquire(), DIERR_UNPLUGGED);
    device->Release();
    VirtualPadDetachAll();
}

}  // namespace
