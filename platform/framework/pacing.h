// Pacing of presents to the display's refresh rate where the driver does not wait for it.
//
// With a presentation interval that waits for the display, a present normally returns at the
// display's rate. Some drivers (Xvfb's, some others) ignore the swap interval and return at
// once, and the loop would then spin as fast as it can draw. The pacer watches the presents:
// while they arrive no faster than the refresh rate it never waits, so a display whose vertical
// sync works behaves as without it; once a run of presents has come clearly faster, it waits
// before each present until one refresh period after the one before.
#pragma once

#include <functional>

class PresentPacer {
  public:
    // Seconds on a steady clock, and a wait until such a time.
    using Clock = std::function<double()>;
    using WaitUntil = std::function<void(double)>;
    PresentPacer(Clock clock, WaitUntil waitUntil);

    // Starts over for a new interval or display: `waitsForDisplay` false (the immediate
    // interval) never paces; a refresh rate of 0 (unknown) counts as 60 Hz.
    void Reset(bool waitsForDisplay, int refreshHz);
    // Around each present of the loop.
    void BeforePresent();
    void AfterPresent();
    // Whether the presents have been found to need pacing.
    bool Pacing() const { return pacing_; }
    double Period() const { return period_; }

    // Presents watched before deciding, and how much faster than the period they must come.
    static constexpr int kSample = 30;
    static constexpr double kFastShare = 0.9;

  private:
    Clock clock_;
    WaitUntil waitUntil_;
    bool enabled_ = false;
    bool pacing_ = false;
    double period_ = 1.0 / 60.0;
    double next_ = 0.0;  // no present before this, while pacing
    int watched_ = 0;
    double sampleStart_ = 0.0;
};

// A steady clock in seconds, and a precise wait on it (an absolute sleep).
double SteadySeconds();
void SleepUntilSteady(double seconds);
