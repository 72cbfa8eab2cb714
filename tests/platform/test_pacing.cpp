// The pacer on a simulated clock: a present takes the time the test says, a wait moves the
// clock to its end.
#include <gtest/gtest.h>

#include <vector>

#include "platform/framework/pacing.h"

namespace {

class PacingTest : public ::testing::Test {
  protected:
    // One present that the driver takes `presentTakes` seconds over, after `drawTakes` of
    // drawing; returns the time the present began.
    double Frame(double drawTakes, double presentTakes) {
        now += drawTakes;
        pacer.BeforePresent();
        const double began = now;
        now += presentTakes;
        pacer.AfterPresent();
        return began;
    }
    std::vector<double> Frames(int count, double drawTakes, double presentTakes) {
        std::vector<double> at;
        for (int i = 0; i < count; ++i) at.push_back(Frame(drawTakes, presentTakes));
        return at;
    }
    double now = 100.0;
    int waits = 0;
    PresentPacer pacer{[this] { return now; },
                       [this](double until) {
                           ++waits;
                           if (until > now) now = until;
                       }};
};

struct Case {
    const char* name;
    bool waitsForDisplay;
    int refreshHz;
    double drawTakes, presentTakes;
    bool paced;
    double gap;  // between presents once settled
};

class PacingCases : public PacingTest, public ::testing::WithParamInterface<Case> {};

TEST_P(PacingCases, PresentsSettleAtTheExpectedGap) {
    const Case& c = GetParam();
    pacer.Reset(c.waitsForDisplay, c.refreshHz);
    Frames(2 * PresentPacer::kSample, c.drawTakes, c.presentTakes);
    const std::vector<double> at = Frames(20, c.drawTakes, c.presentTakes);
    EXPECT_EQ(pacer.Pacing(), c.paced);
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_NEAR(at[i] - at[i - 1], c.gap, 1e-9) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Displays, PacingCases,
    ::testing::Values(
        // The driver ignores the interval: paced to the refresh rate, 60 Hz when unknown.
        Case{"IgnoredAt60", true, 60, 0.002, 0.0005, true, 1.0 / 60},
        Case{"IgnoredAt75", true, 75, 0.002, 0.0005, true, 1.0 / 75},
        Case{"IgnoredUnknownRate", true, 0, 0.002, 0.0005, true, 1.0 / 60},
        // The driver waits for the display itself: never waited on.
        Case{"Honoured", true, 60, 0.004, 1.0 / 60 - 0.004, false, 1.0 / 60},
        // Vertical sync switched off: as fast as it draws.
        Case{"Immediate", false, 60, 0.002, 0.0005, false, 0.0025},
        // Drawing slower than the display: nothing to pace.
        Case{"SlowDrawing", true, 60, 0.025, 0.0005, false, 0.0255}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PacingTest, AHonouredIntervalIsNeverWaitedOn) {
    pacer.Reset(true, 60);
    Frames(5 * PresentPacer::kSample, 0.004, 1.0 / 60 - 0.004);
    EXPECT_EQ(waits, 0);
}

TEST_F(PacingTest, ALateFrameMovesTheScheduleWithoutABurst) {
    pacer.Reset(true, 60);
    Frames(2 * PresentPacer::kSample, 0.002, 0.0005);
    ASSERT_TRUE(pacer.Pacing());
    const double late = Frame(0.1, 0.0005);  // a stall
    const std::vector<double> after = Frames(3, 0.002, 0.0005);
    EXPECT_NEAR(after[0] - late, 1.0 / 60, 1e-9);
    EXPECT_NEAR(after[1] - after[0], 1.0 / 60, 1e-9);
}

TEST_F(PacingTest, AResetWatchesAfresh) {
    pacer.Reset(true, 60);
    Frames(2 * PresentPacer::kSample, 0.002, 0.0005);
    ASSERT_TRUE(pacer.Pacing());
    pacer.Reset(true, 60);
    EXPECT_FALSE(pacer.Pacing());
    const int before = waits;
    Frames(PresentPacer::kSample, 0.002, 0.0005);
    EXPECT_EQ(waits, before);  // no wait until the new run has been watched
}

}  // namespace
