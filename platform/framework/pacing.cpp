/*
 * Spots presents that return too quickly, then holds them to a schedule of absolute times. After
 * Reset, AfterPresent times runs of presents until one proves fast; from then on BeforePresent
 * does the waiting, and only another Reset ends it.
 */
#include "platform/framework/pacing.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <utility>

PresentPacer::PresentPacer(Clock clock, WaitUntil waitUntil)
    : clock_(std::move(clock)), waitUntil_(std::move(waitUntil)) {}

void PresentPacer::Reset(bool waitsForDisplay, int refreshHz) {
    enabled_ = waitsForDisplay;
    pacing_ = false;
    period_ = 1.0 / (refreshHz > 0 ? refreshHz : 60);
    watched_ = 0;
    next_ = 0.0;
}

void PresentPacer::BeforePresent() {
    if (!enabled_ || !pacing_) return;
    const double now = clock_();
    if (now < next_) waitUntil_(next_);
    // A late frame moves the schedule rather than being made up by a burst of quick ones.
    next_ = std::max(now, next_) + period_;
}

void PresentPacer::AfterPresent() {
    if (!enabled_ || pacing_) return;
    const double now = clock_();
    if (watched_ == 0) {
        sampleStart_ = now;
    } else if (watched_ == kSample) {
        // Thirty intervals at 60 Hz last 0.5 s, so a run shorter than 0.45 s turns pacing on.
        if (now - sampleStart_ < kSample * period_ * kFastShare) {
            pacing_ = true;
            next_ = now + period_;
            return;
        }
        // As slow as the display or slower: watch the next run.
        watched_ = 0;
        sampleStart_ = now;
    }
    // The present that ended a slow run also counts as the first of the next.
    ++watched_;
}

double SteadySeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void SleepUntilSteady(double seconds) {
    if (!(seconds > 0)) return;
    timespec t{};
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_nsec = static_cast<long>((seconds - static_cast<double>(t.tv_sec)) * 1e9);
    // Rounding can reach a full second, which clock_nanosleep would reject.
    if (t.tv_nsec >= 1000000000L) t.tv_nsec = 999999999L;
    // The deadline is absolute, so resuming after a signal does not lengthen the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}
