// Sound synthesis: a buffer of samples, oscillators, noise, filters, and the WAV form.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/mediagen/numeric.h"

namespace mediagen {

// A mono sound in -1..1 at `rate` samples per second.
struct Sound {
    // File name under sounds/.
    std::string file;
    int rate;
    std::vector<double> samples;
};

// The 16-bit PCM mono WAV file.
std::vector<uint8_t> WavFile(const Sound& sound);

// A function of time in seconds: a frequency, a gain, a filter's cut-off.
using Curve = std::function<double(double t)>;

class Track {
  public:
    Track(int rate, double seconds);

    int rate() const { return rate_; }
    size_t size() const { return s_.size(); }
    double seconds() const { return static_cast<double>(s_.size()) / rate_; }
    double& operator[](size_t i) { return s_[i]; }
    double operator[](size_t i) const { return s_[i]; }
    double time(size_t i) const { return static_cast<double>(i) / rate_; }

    // `other` mixed in from `at` seconds on, times `gain`.
    void Mix(const Track& other, double at, double gain);
    // Every sample times gain(t).
    void Shape(const Curve& gain);
    // Scaled so the loudest sample has the given level.
    void Normalize(double peak);
    // Short fades at both ends, so no cue starts or stops with a click.
    void FadeEnds(double in, double out);
    // Echoes `delay` seconds apart, each `feedback` times the one before.
    void Echo(double delay, double feedback, double wet);
    // Gentle saturation: loud parts are rounded off instead of clipped.
    void Saturate(double drive);

    std::vector<double> Take() { return std::move(s_); }

  private:
    int rate_;
    std::vector<double> s_;
};

enum class Wave { kSine, kTriangle, kSquare, kSaw };

// A tone of frequency freq(t) and loudness gain(t), its harmonics kept below the Nyquist
// limit so that high notes do not fold back into noise.
Track Tone(int rate, double seconds, Wave wave, const Curve& freq, const Curve& gain);

// White noise, loudness gain(t), from a generator seeded with `seed`.
Track Noise(int rate, double seconds, uint64_t seed, const Curve& gain);

enum class Pass { kLow, kBand, kHigh };

// A state-variable filter with a cut-off of cutoff(t) and resonance q (0.5 mild, 10 ringing);
// stable at any cut-off, so it may sweep.
Track Filter(const Track& in, Pass pass, const Curve& cutoff, double q);

// Exponential decay: 1 at t = 0, 1/e at t = tau.
double Decay(double t, double tau);
// A linear rise over `attack` seconds, then an exponential decay.
double Hit(double t, double attack, double tau);
// Frequency sliding exponentially from f0 at t0 to f1 at t1 (held outside that span).
double Glide(double t, double t0, double f0, double t1, double f1);
// 1 inside [t0, t1) with linear ramps of `ramp` seconds at both ends, else 0.
double Gate(double t, double t0, double t1, double ramp);

}  // namespace mediagen
