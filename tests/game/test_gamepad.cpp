// The gamepad layer, driven by software controllers plugged in through SDL.
#include "game/gamepad.h"
#include "platform/input/virtual_pad.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "tests/game/pad_teardown.h"
#include "tests/support/pad_layout.h"

namespace {

struct Sticks {
    float lx, ly, rx, ry;
};

Sticks ReadSticks(int pad = 0) {
    // Starts at 1, not 0, so that an axis which GetStickAxes leaves unwritten can't pass for a
    // stick at rest.
    Sticks s{1, 1, 1, 1};
    GetStickAxes(pad, s.lx, s.ly, s.rx, s.ry);
    return s;
}

class GamepadTest : public ::testing::Test {
  protected:
    // Pads are opened in the order in which they were attached, so one left over from an earlier
    // test could take the place of pad 0 in the next.
    void TearDown() override { UnplugPadsAtRest(); }

    // Opens the pads and takes the frame that only acquires them.
    static void Start() {
        InitDirectInput();
        UpdateInputState();
    }
};

TEST_F(GamepadTest, WithoutAControllerNothingIsPressedAndTheSticksRest) {
    Start();
    UpdateInputState();
    EXPECT_EQ(FirstPressedButton(0), 0);
    // Button indices run from 0 to 127, while FirstPressedButton counts from 1 and keeps 0 for no
    // press.
    for (int b = 0; b < 128; ++b) EXPECT_EQ(ButtonPressed(0, b), 0) << b;
    const Sticks s = ReadSticks();
    EXPECT_EQ(s.lx, 0.0f);
    EXPECT_EQ(s.ly, 0.0f);
    EXPECT_EQ(s.rx, 0.0f);
    EXPECT_EQ(s.ry, 0.0f);
}

TEST_F(GamepadTest, FirstPollOnlyAcquiresAndAPressIsReportedOnce) {
    const int pad = VirtualPadAttach(VirtualPadKind::Mapped);
    ASSERT_GE(pad, 0);
    // The button is already down before the first poll. That poll must not report it, and the
    // second one then sees it as a new press.
    ASSERT_TRUE(VirtualPadSetButton(pad, PadButton::A, true));
    InitDirectInput();

    UpdateInputState();  // acquires only
    EXPECT_EQ(FirstPressedButton(0), 0);
    UpdateInputState();
    EXPECT_EQ(FirstPressedButton(0), 1);
    EXPECT_NE(ButtonPressed(0, 0), 0);
    // A press is a change from up to down between two polls, so holding the button gives nothing
    // more. It has to be seen up in one poll before it can count again.
    for (int frame = 0; frame < 5; ++frame) {  // held
        UpdateInputState();
        EXPECT_EQ(ButtonPressed(0, 0), 0);
        EXPECT_EQ(FirstPressedButton(0), 0);
    }
    VirtualPadSetButton(pad, PadButton::A, false);
    UpdateInputState();
    EXPECT_EQ(ButtonPressed(0, 0), 0);
    VirtualPadSetButton(pad, PadButton::A, true);
    UpdateInputState();
    EXPECT_NE(ButtonPressed(0, 0), 0);
}

TEST_F(GamepadTest, ButtonsSitWhereTheStandardLayoutPutsThem) {
    const int pad = VirtualPadAttach(VirtualPadKind::Mapped);
    ASSERT_GE(pad, 0);
    Start();
    for (const auto& row : kStandardButtons) {
        SCOPED_TRACE(row.index);
        VirtualPadSetButton(pad, row.button, true);
        UpdateInputState();
        // All 128 indices are compared, so a button that also shows up at a second index fails
        // too.
        for (int b = 0; b < 128; ++b) EXPECT_EQ(ButtonPressed(0, b) != 0, b == row.index) << b;
        VirtualPadSetButton(pad, row.button, false);
        // This poll records the release, so the next row starts with all buttons up.
        UpdateInputState();
    }
}

TEST_F(GamepadTest, FirstPressedButtonGivesTheLowestNewPress) {
    const int pad = VirtualPadAttach(VirtualPadKind::Mapped);
    ASSERT_GE(pad, 0);
    Start();
    const struct {
        std::initializer_list<PadButton> held;     // already down the frame before
        std::initializer_list<PadButton> pressed;  // go down in this frame
        int expected;
    } table[] = {
        {{}, {PadButton::A, PadButton::Y}, 1},
        {{}, {PadButton::Y, PadButton::RightShoulder}, 4},
        {{}, {PadButton::Start}, 8},
        {{PadButton::A}, {PadButton::Back}, 7},  // a held button is no new press
        {{PadButton::A, PadButton::B}, {}, 0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.expected);
        // The held buttons go down and are polled first, which uses up their own press. Only those
        // that go down afterwards are new, so with A held and Back pressed the answer is 7 and not
        // 1.
        for (PadButton b : row.held) VirtualPadSetButton(pad, b, true);
        UpdateInputState();
        for (PadButton b : row.pressed) VirtualPadSetButton(pad, b, true);
        UpdateInputState();
        EXPECT_EQ(FirstPressedButton(0), row.expected);
        for (PadButton b : row.held) VirtualPadSetButton(pad, b, false);
        for (PadButton b : row.pressed) VirtualPadSetButton(pad, b, false);
        UpdateInputState();
    }
}

TEST_F(GamepadTest, SticksReadFullDeflectionAndAnExactCentre) {
    const int pad = VirtualPadAttach(VirtualPadKind::Mapped);
    ASSERT_GE(pad, 0);
    Start();
    const struct {
        int raw;
        float expected;
    } table[] = {
        {32767, 1.0f},
        {-32768, -32767.0f / 32768.0f},  // -0.99997
        {0, 0.0f},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.raw);
        VirtualPadSetAxis(pad, PadAxis::LeftX, row.raw);
        VirtualPadSetAxis(pad, PadAxis::LeftY, -row.raw);
        VirtualPadSetAxis(pad, PadAxis::RightX, row.raw);
        VirtualPadSetAxis(pad, PadAxis::RightY, row.raw);
        UpdateInputState();
        const Sticks s = ReadSticks();
        EXPECT_EQ(s.lx, row.expected);
        EXPECT_EQ(s.rx, row.expected);
        EXPECT_EQ(s.ry, row.expected);
    }
    // Up is negative.
    VirtualPadSetAxis(pad, PadAxis::LeftY, -32768);
    UpdateInputState();
    EXPECT_LT(ReadSticks().ly, -0.999f);
}

TEST_F(GamepadTest, TriggersNeverReadAsTheRightStick) {
    const int pad = VirtualPadAttach(VirtualPadKind::Mapped);
    ASSERT_GE(pad, 0);
    Start();
    // Half and full pull are both tried. The triggers stay fully pulled for the check after the
    // loop, so a centred right stick must not fall back to them either.
    for (int pull : {16384, 32767}) {
        VirtualPadSetAxis(pad, PadAxis::LeftTrigger, pull);
        VirtualPadSetAxis(pad, PadAxis::RightTrigger, pull);
        UpdateInputState();
        const Sticks s = ReadSticks();
        EXPECT_EQ(s.lx, 0.0f);
        EXPECT_EQ(s.ly, 0.0f);
        EXPECT_EQ(s.rx, 0.0f);
        EXPECT_EQ(s.ry, 0.0f);
    }
    // A right stick straight up or down reads as centred: the pair is taken only when its
    // first axis is off centre.
    VirtualPadSetAxis(pad, PadAxis::RightY, 20000);
    UpdateInputState();
    EXPECT_EQ(ReadSticks().rx, 0.0f);
    EXPECT_EQ(ReadSticks().ry, 0.0f);
}

TEST_F(GamepadTest, RightStickFallsBackToTheOtherAxisPairs) {
    const int pad = VirtualPadAttach(VirtualPadKind::Raw);
    ASSERT_GE(pad, 0);
    Start();
    // Raw axes in order: x, y, z, rx, ry, rz, slider 0.
    const struct {
        int z, rx, ry, rz, slider;
        float expectX, expectY;
    } table[] = {
        {-32768, 32767, 16384, -32768, 32767, 1.0f, 0.5f},  // rx, ry
        {32767, 0, 16384, -16384, 32767, 1.0f, -0.5f},      // z, rz
        {0, 0, 32767, 32767, -16384, 1.0f, -0.5f},          // rz, slider
        {0, 0, 20000, 0, 32767, 0.0f, 0.0f},                // every first axis at 0
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.expectY);
        // Raw axes 0 and 1 are x and y and stay untouched, so the indices start at 2.
        VirtualPadSetRawAxis(pad, 2, row.z);
        VirtualPadSetRawAxis(pad, 3, row.rx);
        VirtualPadSetRawAxis(pad, 4, row.ry);
        VirtualPadSetRawAxis(pad, 5, row.rz);
        VirtualPadSetRawAxis(pad, 6, row.slider);
        UpdateInputState();
        const Sticks s = ReadSticks();
        EXPECT_NEAR(s.rx, row.expectX, 1e-4f);
        EXPECT_NEAR(s.ry, row.expectY, 1e-4f);
    }
}

TEST_F(GamepadTest, AFailedPollKeepsBothStates) {
    const int pad = VirtualPadAttach(VirtualPadKind::Mapped);
    ASSERT_GE(pad, 0);
    Start();
    VirtualPadSetButton(pad, PadButton::B, true);
    VirtualPadSetAxis(pad, PadAxis::LeftX, 32767);
    UpdateInputState();
    ASSERT_EQ(FirstPressedButton(0), 2);

    ASSERT_TRUE(VirtualPadDetach(pad));
    // A poll that works moves the current state into the previous one before it reads. A failed
    // poll changes neither, so B still looks down now and up before, and the same press is
    // reported on each frame. The stick keeps its last value for the same reason.
    for (int frame = 0; frame < 3; ++frame) {
        UpdateInputState();
        EXPECT_EQ(FirstPressedButton(0), 2);  // reported once more, and again
        EXPECT_EQ(ReadSticks().lx, 1.0f);
    }
}

TEST_F(GamepadTest, OpensTheFirstFourControllersInOrder) {
    // A raw joystick first: it is pad 0 like any other controller.
    int pads[5];
    pads[0] = VirtualPadAttach(VirtualPadKind::Raw);
    for (int i = 1; i < 5; ++i) pads[i] = VirtualPadAttach(VirtualPadKind::Mapped);
    for (int p : pads) ASSERT_GE(p, 0);
    Start();
    // Pad k presses button number k.
    VirtualPadSetRawButton(pads[0], 0, true);
    VirtualPadSetButton(pads[1], PadButton::B, true);
    VirtualPadSetButton(pads[2], PadButton::X, true);
    VirtualPadSetButton(pads[3], PadButton::Y, true);
    VirtualPadSetButton(pads[4], PadButton::LeftShoulder, true);
    UpdateInputState();
    // Each pad presses a different button, so two pads in the wrong order would give wrong
    // numbers. Pad k holds the button with index k, which counts as k + 1.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(FirstPressedButton(k), k + 1) << k;
}

TEST_F(GamepadTest, FreeingKeepsTheLastStates) {
    const int pad = VirtualPadAttach(VirtualPadKind::Mapped);
    ASSERT_GE(pad, 0);
    Start();
    VirtualPadSetAxis(pad, PadAxis::RightX, 32767);
    UpdateInputState();
    // Freeing closes the pads but leaves the stored states alone, so the stick still reads full
    // right after a poll that has nothing to read.
    FreeDirectInput();
    UpdateInputState();  // nothing opened: nothing read
    EXPECT_EQ(ReadSticks().rx, 1.0f);
}

}  // namespace
