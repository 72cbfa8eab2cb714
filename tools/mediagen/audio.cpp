/*
 * Synthesises sound as tracks of floating-point samples and packs finished sound into 16-bit mono
 * WAV bytes. Tone and Noise create tracks, Filter derives a new track from another, and the Track
 * methods change their own samples in place, so the order of calls shapes the result. Curves are
 * functions of time in seconds, evaluated for each sample; Decay, Hit, Glide and Gate compute
 * values that suit such curves. Samples may go beyond 1 while they are worked on, and WavFile
 * clamps them at the end.
 */
#include "tools/mediagen/audio.h"

#include <cmath>

namespace mediagen {

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xff));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

void PutTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

}  // namespace

std::vector<uint8_t> WavFile(const Sound& sound) {
    const uint32_t data_bytes = static_cast<uint32_t>(sound.samples.size() * 2);
    const uint32_t rate = static_cast<uint32_t>(sound.rate);
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 bytes of "WAVE", 24 of format chunk and 8
    // of data header make 36, plus the samples.
    Put32(out, 36 + data_bytes);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 1);  // mono
    Put32(out, rate);
    Put32(out, rate * 2);  // bytes per second
    Put16(out, 2);         // bytes per sample frame
    Put16(out, 16);        // bits per sample
    PutTag(out, "data");
    Put32(out, data_bytes);
    for (double s : sound.samples) {
        // Clamping comes first, since a value beyond the 16-bit range would wrap into a loud
        // click. Full scale is 32767 both ways, so -1.0 becomes -32767 and is stored as the bytes
        // 01 80.
        const long v = std::lround(Clamp(s, -1.0, 1.0) * 32767.0);
        Put16(out, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(v))));
    }
    return out;
}

Track::Track(int rate, double seconds)
    : rate_(rate), s_(static_cast<size_t>(std::lround(seconds * rate)), 0.0) {}

// Samples that fall before the start or past the end are dropped; the track never grows. They are
// added index by index without resampling, so both tracks should have the same rate.
void Track::Mix(const Track& other, double at, double gain) {
    const long start = std::lround(at * rate_);
    for (size_t i = 0; i < other.size(); ++i) {
        const long j = start + static_cast<long>(i);
        if (j >= 0 && static_cast<size_t>(j) < s_.size())
            s_[static_cast<size_t>(j)] += other[i] * gain;
    }
}

void Track::Shape(const Curve& gain) {
    for (size_t i = 0; i < s_.size(); ++i) s_[i] *= gain(time(i));
}

void Track::Normalize(double peak) {
    double top = 0;
    for (double s : s_) top = std::fmax(top, std::fabs(s));
    // A silent track has no peak to scale by and stays as it is. Otherwise a top of 0.5 and a
    // wanted peak of 0.9 multiply every sample by 1.8.
    if (top > 0) {
        for (double& s : s_) s *= peak / top;
    }
}

// Both fade times are divisors and must be above zero. Where the fades overlap, their gains
// multiply.
void Track::FadeEnds(double in, double out) {
    const double length = seconds();
    Shape([=](double t) { return Clamp(t / in, 0.0, 1.0) * Clamp((length - t) / out, 0.0, 1.0); });
}

void Track::Echo(double delay, double feedback, double wet) {
    const size_t d = static_cast<size_t>(std::lround(delay * rate_));
    std::vector<double> line(s_.size(), 0.0);
    for (size_t i = 0; i < s_.size(); ++i) {
        const double back = i >= d ? line[i - d] : 0.0;
        // The delay line takes the dry sample, so this must come before the wet signal is added. A
        // single 1.0 with feedback 0.5 and wet 0.4 echoes as 0.4, then 0.2, then 0.1. Feedback has
        // to stay below 1 for the echoes to die away.
        line[i] = s_[i] + back * feedback;
        s_[i] += back * wet;
    }
}

void Track::Saturate(double drive) {
    // Dividing by this keeps an input of 1 at 1, however strong the drive. The drive must not be
    // zero, as that would divide zero by zero.
    const double norm = Tanh(drive);
    for (double& s : s_) s = Tanh(s * drive) / norm;
}

Track Tone(int rate, double seconds, Wave wave, const Curve& freq, const Curve& gain) {
    Track out(rate, seconds);
    double phase = 0;
    // Harmonics at or above half the sample rate would fold back as false tones, so the sums below
    // stop there. At a rate of 22050, a 3000 Hz square wave keeps harmonics 1 and 3; the fifth, at
    // 15000 Hz, is left out.
    const double nyquist = rate / 2.0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = out.time(i);
        const double f = freq(t);
        const double a = gain(t);
        double v = 0;
        if (a != 0.0) {
            const double x = kTwoPi * phase;
            switch (wave) {
                case Wave::kSine:
                    v = Sin(x);
                    break;
                case Wave::kTriangle:
                    // Odd harmonics falling as 1/k^2, alternating in sign.
                    for (int k = 1; k <= 9 && k * f < nyquist; k += 2) {
                        v += ((k / 2) % 2 ? -1.0 : 1.0) * Sin(k * x) / (k * k);
                    }
                    v *= 8.0 / (kPi * kPi);
                    break;
                case Wave::kSquare:
                    for (int k = 1; k <= 15 && k * f < nyquist; k += 2) v += Sin(k * x) / k;
                    v *= 4.0 / kPi;
                    break;
                case Wave::kSaw:
                    for (int k = 1; k <= 16 && k * f < nyquist; ++k) {
                        v += (k % 2 ? 1.0 : -1.0) * Sin(k * x) / k;
                    }
                    v *= 2.0 / kPi;
                    break;
            }
        }
        out[i] = v * a;
        // The phase counts cycles and adds up step by step, so a changing frequency causes no
        // jump. It advances through silence too. Dropping whole cycles does not alter the
        // harmonics, as their multiples are whole numbers.
        phase += f / rate;
        phase -= std::floor(phase);
    }
    return out;
}

Track Noise(int rate, double seconds, uint64_t seed, const Curve& gain) {
    Track out(rate, seconds);
    Rng rng(seed);
    // One random number is drawn per sample even where the gain is zero, so changing the curve
    // does not shift the noise that follows.
    for (size_t i = 0; i < out.size(); ++i) out[i] = rng.Signed() * gain(out.time(i));
    return out;
}

// A state-variable filter whose two integrators, ic1 and ic2, carry over from sample to sample.
// The coefficients are worked out anew each time, so the cutoff can move while it runs. q must not
// be zero; the band output has a gain of q at the cutoff.
Track Filter(const Track& in, Pass pass, const Curve& cutoff, double q) {
    Track out(in.rate(), in.seconds());
    double ic1 = 0, ic2 = 0;
    const double k = 1.0 / q;
    for (size_t i = 0; i < in.size(); ++i) {
        // The upper limit keeps w below a quarter turn, where the tangent g would grow without
        // bound; at 0.45 of the rate g is about 6.3.
        const double fc = Clamp(cutoff(in.time(i)), 10.0, in.rate() * 0.45);
        const double w = kPi * fc / in.rate();
        const double g = Sin(w) / Cos(w);
        const double a1 = 1.0 / (1.0 + g * (g + k));
        const double a2 = g * a1;
        const double a3 = g * a2;
        const double v3 = in[i] - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        switch (pass) {
            case Pass::kLow:
                out[i] = v2;
                break;
            case Pass::kBand:
                out[i] = v1;
                break;
            case Pass::kHigh:
                out[i] = in[i] - k * v1 - v2;
                break;
        }
    }
    return out;
}

double Decay(double t, double tau) {
    return t < 0 ? 0.0 : Exp(-t / tau);
}

// With an attack of zero the ramp branch is never taken, so nothing is divided by zero.
double Hit(double t, double attack, double tau) {
    if (t < 0) return 0.0;
    if (t < attack) return t / attack;
    return Exp(-(t - attack) / tau);
}

// Moves by equal ratios, not equal steps: halfway from 200 to 800 it gives 400. Both frequencies
// must be positive and the two times must differ; outside them the nearer end value holds.
double Glide(double t, double t0, double f0, double t1, double f1) {
    const double u = Clamp((t - t0) / (t1 - t0), 0.0, 1.0);
    return f0 * Exp(Log(f1 / f0) * u);
}

// The ramps lie inside the gate: from 1 to 2 with a ramp of 0.1, the gain at 1.05 is 0.5. A ramp
// longer than half the gate never reaches full gain. The exact zero outside lets Tone skip its
// sums.
double Gate(double t, double t0, double t1, double ramp) {
    if (t < t0 || t >= t1) return 0.0;
    return Clamp((t - t0) / ramp, 0.0, 1.0) * Clamp((t1 - t) / ramp, 0.0, 1.0);
}

}  // namespace mediagen
