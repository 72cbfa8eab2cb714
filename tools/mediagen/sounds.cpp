// Cues heard often (a shot, a spawn, a spark) are short and quieter, so ten at once do not
// drown the rest; the rare ones (a smart bomb, the loss of the ship, the end of the game) are
// long and loud. Cues with hiss or sparkle are made at 22,050 samples a second, the game's own
// rate; the booms, the voices and the tunes, which have nothing above 4 kHz, at 11,025, which
// holds all they have and halves their files.
#include "tools/mediagen/sounds.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace mediagen {

namespace {

constexpr int kFullRate = 22050;
constexpr int kHalfRate = 11025;

// Piecewise linear through (time, value) points, held beyond the ends.
double Path(double t, std::initializer_list<std::array<double, 2>> points) {
    const std::array<double, 2>* prev = nullptr;
    for (const auto& p : points) {
        if (t < p[0]) {
            if (!prev) return p[1];
            const double u = (t - (*prev)[0]) / (p[0] - (*prev)[0]);
            return Lerp((*prev)[1], p[1], u);
        }
        prev = &p;
    }
    return (*prev)[1];
}

Curve Const(double v) {
    return [v](double) { return v; };
}

Sound Finish(const char* file, Track track, double peak, double fade_out = 0.02) {
    track.FadeEnds(0.002, fade_out);
    track.Normalize(peak);
    return {file, track.rate(), track.Take()};
}

// The ship fires: a soft launcher thump, a quick falling "pew" and a puff of air.
Sound GrenadeThrow() {
    const int r = kFullRate;
    const double len = 0.16;
    Track out(r, len);
    out.Mix(Tone(
                r, len, Wave::kSine, [](double t) { return Glide(t, 0, 220, 0.06, 70); },
                [](double t) { return Hit(t, 0.002, 0.03); }),
            0, 1.0);
    out.Mix(Filter(Tone(
                       r, len, Wave::kSquare, [](double t) { return Glide(t, 0, 1500, 0.1, 320); },
                       [](double t) { return Hit(t, 0.001, 0.035); }),
                   Pass::kLow, Const(3500), 0.7),
            0, 0.45);
    out.Mix(Filter(
                Noise(r, len, 101, [](double t) { return Hit(t, 0.004, 0.05); }), Pass::kBand,
                [](double t) { return Glide(t, 0, 2500, 0.12, 700); }, 1.5),
            0, 0.9);
    return Finish("grenadethrow.wav", std::move(out), 0.42);
}

// A smart bomb: a deep blast that rolls away, with a crack at its front and a falling hum of
// energy.
Sound SmartBomb() {
    const int r = kHalfRate;
    const double len = 1.6;
    Track out(r, len);
    out.Mix(Tone(
                r, len, Wave::kSine, [](double t) { return Glide(t, 0, 95, 1.2, 28); },
                [](double t) { return Hit(t, 0.005, 0.55); }),
            0, 1.0);
    out.Mix(Filter(
                Noise(r, len, 202, [](double t) { return Hit(t, 0.004, 0.45); }), Pass::kLow,
                [](double t) { return Glide(t, 0, 3200, 1.2, 180); }, 0.7),
            0, 1.1);
    out.Mix(Filter(Noise(r, len, 203, [](double t) { return Decay(t, 0.03); }), Pass::kHigh,
                   Const(1500), 0.7),
            0, 0.5);
    out.Mix(Filter(Tone(
                       r, len, Wave::kSaw, [](double t) { return Glide(t, 0, 180, 1.3, 60); },
                       [](double t) { return Hit(t, 0.02, 0.4); }),
                   Pass::kLow, Const(1200), 0.7),
            0, 0.3);
    out.Saturate(1.8);
    out.Echo(0.11, 0.3, 0.25);
    return Finish("smartbomb.wav", std::move(out), 0.89, 0.25);
}

// One burst of an explosion: rushing noise whose roar darkens, and a thump under it.
Track Blast(int rate, double len, uint64_t seed, double bright, double tau) {
    Track out(rate, len);
    out.Mix(Filter(
                Noise(rate, len, seed, [=](double t) { return Hit(t, 0.003, tau); }), Pass::kLow,
                [=](double t) { return Glide(t, 0, bright, tau * 3, 180); }, 0.8),
            0, 1.0);
    out.Mix(Tone(
                rate, len, Wave::kSine, [](double t) { return Glide(t, 0, 120, 0.3, 40); },
                [=](double t) { return Hit(t, 0.002, tau * 0.5); }),
            0, 0.8);
    return out;
}

// The ship is lost: blasts piling on one another under a chorus of voices falling away.
Sound ExplosionChorus() {
    const int r = kHalfRate;
    const double len = 2.0;
    Track out(r, len);
    const double starts[] = {0, 0.14, 0.33, 0.6};
    const double gains[] = {1.0, 0.8, 0.7, 0.5};
    for (int i = 0; i < 4; ++i) {
        out.Mix(Blast(r, len - starts[i], 300 + static_cast<uint64_t>(i), 2400, 0.25), starts[i],
                gains[i]);
    }
    Track choir(r, len);
    for (double ratio : {1.0, 1.19, 1.5}) {
        for (double detune : {0.987, 1.0, 1.013}) {
            choir.Mix(Tone(
                          r, len, Wave::kSaw,
                          [=](double t) {
                              return Glide(t, 0.05, 330 * ratio * detune, 1.8, 70 * ratio * detune);
                          },
                          [](double t) { return Gate(t, 0.05, 1.95, 0.25) * Decay(t, 0.9); }),
                      0, 0.12);
        }
    }
    out.Mix(Filter(choir, Pass::kLow, Const(1500), 0.7), 0, 1.0);
    out.Echo(0.17, 0.35, 0.3);
    out.Saturate(1.5);
    return Finish("explosionchorus.wav", std::move(out), 0.89, 0.3);
}

// The ship materialises in the arena: a rising, shimmering sweep that lands on a bright ting.
Sound EnterArena() {
    const int r = kFullRate;
    const double len = 0.8;
    Track out(r, len);
    out.Mix(Tone(
                r, len, Wave::kTriangle,
                [](double t) {
                    return Glide(t, 0, 180, 0.55, 1400) * (1 + 0.03 * Sin(kTwoPi * 14 * t));
                },
                [](double t) {
                    return Gate(t, 0, 0.6, 0.05) * (0.4 + 0.6 * Clamp(t / 0.6, 0.0, 1.0));
                }),
            0, 0.6);
    out.Mix(Filter(
                Noise(r, len, 401,
                      [](double t) { return Gate(t, 0, 0.6, 0.1) * Clamp(t / 0.6, 0.0, 1.0); }),
                Pass::kBand, [](double t) { return Glide(t, 0, 800, 0.55, 6000); }, 4),
            0, 0.8);
    const double ting[][2] = {{1400, 0.5}, {2100, 0.35}, {2800, 0.2}};
    for (const auto& p : ting) {
        out.Mix(Tone(r, len - 0.55, Wave::kSine, Const(p[0]),
                     [](double t) { return Hit(t, 0.003, 0.12); }),
                0.55, p[1]);
    }
    return Finish("enterarena.wav", std::move(out), 0.8, 0.05);
}

// A drone warps in: a short rising bloop with a metallic edge (frequency modulation).
Sound Appear() {
    const int r = kHalfRate;
    Track out(r, 0.42);
    // A fainter second voice a fifth above, a moment later.
    const double voices[][3] = {{1.0, 0.0, 1.0}, {1.5, 0.04, 0.45}};
    for (const auto& v : voices) {
        const double ratio = v[0], at = v[1], g = v[2];
        double carrier = 0, modulator = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            const double t = out.time(i) - at;
            if (t < 0) continue;
            const double f = Glide(t, 0, 260 * ratio, 0.25, 820 * ratio);
            const double index = 3 * Decay(t, 0.12);
            out[i] +=
                g * Hit(t, 0.012, 0.11) * Sin(kTwoPi * carrier + index * Sin(kTwoPi * modulator));
            carrier += f / r;
            modulator += 2 * f / r;
            carrier -= std::floor(carrier);
            modulator -= std::floor(modulator);
        }
    }
    return Finish("appear.wav", std::move(out), 0.55, 0.05);
}

// A drone is shot: a short crunching burst.
Sound ExplosionSmall() {
    const int r = kHalfRate;
    Track out = Blast(r, 0.45, 601, 2600, 0.1);
    out.Saturate(1.5);
    return Finish("explosionsmall.wav", std::move(out), 0.75, 0.05);
}

// A drone is shot: a sharp pop, and a moment later the real blast.
Sound ExplosionDelayed() {
    const int r = kHalfRate;
    const double len = 0.85;
    Track out(r, len);
    out.Mix(Filter(Noise(r, 0.1, 701, [](double t) { return Hit(t, 0.001, 0.015); }), Pass::kHigh,
                   Const(1200), 0.7),
            0, 0.9);
    out.Mix(Filter(Noise(r, 0.2, 702, [](double t) { return Hit(t, 0.001, 0.04); }), Pass::kLow,
                   Const(1500), 0.7),
            0, 0.4);
    out.Mix(Blast(r, len - 0.16, 703, 1800, 0.2), 0.16, 1.0);
    out.Saturate(1.3);
    return Finish("explosiondelayed.wav", std::move(out), 0.8, 0.08);
}

// A drone is shot and comes apart digitally: falling random steps of a coarse square tone,
// crushed to a few levels.
Sound ExplosionDerez() {
    const int r = kFullRate;
    const double len = 0.55;
    const double step = 0.028;
    std::vector<double> jitter;
    Rng rng(801);
    for (double t = 0; t < len + step; t += step) jitter.push_back(0.8 + 0.45 * rng.Uniform());
    Track tone = Tone(
        r, len, Wave::kSquare,
        [&](double t) {
            return Glide(t, 0, 1800, 0.55, 150) * jitter[static_cast<size_t>(t / step)];
        },
        [](double t) { return Hit(t, 0.002, 0.22); });
    Track noise = Noise(r, len, 802, [&](double t) {
        return Hit(t, 0.002, 0.15) * (static_cast<size_t>(t / step) % 2 ? 0.6 : 0.2);
    });
    Track out(r, len);
    out.Mix(tone, 0, 0.8);
    out.Mix(noise, 0, 0.5);
    // Held every fourth sample and cut to a few levels: the grit of a cheap converter.
    double held = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i % 4 == 0) held = std::floor(Clamp(out[i], -1.0, 1.0) * 12 + 0.5) / 12;
        out[i] = held;
    }
    return Finish("explosionderez.wav", Filter(out, Pass::kLow, Const(7000), 0.7), 0.6, 0.06);
}

// A bullet meets the arena wall: an electric crackle, a buzzing zap and a metallic ping.
Sound SparkShields() {
    const int r = kFullRate;
    const double len = 0.26;
    Track crackle(r, len);
    Rng rng(901);
    for (size_t i = 0; i < crackle.size(); ++i) {
        const double p = 0.25 * Decay(crackle.time(i), 0.06);
        const double u = rng.Uniform();
        const double a = rng.Signed();
        if (u < p) crackle[i] = a;
    }
    Track out(r, len);
    out.Mix(Filter(Filter(crackle, Pass::kHigh, Const(2500), 0.7), Pass::kBand, Const(4200), 2), 0,
            1.0);
    out.Mix(
        Filter(Tone(r, len, Wave::kSaw, Const(120), [](double t) { return Hit(t, 0.001, 0.05); }),
               Pass::kBand, Const(3200), 3),
        0, 1.2);
    const double pings[][2] = {{2150, 0.05}, {3370, 0.04}, {5230, 0.03}};
    for (const auto& p : pings) {
        const double tau = p[1];
        out.Mix(
            Tone(r, len, Wave::kSine, Const(p[0]), [=](double t) { return Hit(t, 0.001, tau); }), 0,
            0.25);
    }
    return Finish("sparkshields.wav", std::move(out), 0.5, 0.03);
}

// A note of a brassy square voice.
void Note(Track& out, double freq, double at, double length, double gain, double vibrato = 0) {
    Track note = Tone(
        out.rate(), length, Wave::kSquare,
        [=](double t) { return freq * (1 + vibrato * Sin(kTwoPi * 5.5 * t)); },
        [=](double t) { return Gate(t, 0, length, 0.006) * Decay(t, length * 1.5); });
    out.Mix(Filter(note, Pass::kLow, Const(3000), 0.7), at, gain);
}

// A game starts: a rising call to arms ending on a held chord.
Sound LevelDefender() {
    Track out(kHalfRate, 1.25);
    Note(out, 392.0, 0.0, 0.1, 0.5);
    Note(out, 523.3, 0.1, 0.1, 0.5);
    Note(out, 659.3, 0.2, 0.1, 0.5);
    Note(out, 784.0, 0.3, 0.13, 0.5);
    for (double f : {523.3, 659.3, 784.0, 1046.5}) Note(out, f, 0.45, 0.78, 0.3, 0.006);
    return Finish("leveldefender.wav", std::move(out), 0.8, 0.12);
}

// The game is over: a robot's voice saying "game over", a buzzing monotone shaped by the
// resonances of the vowels.
Sound GameOverRobot() {
    const int r = kHalfRate;
    const double len = 1.6;
    auto pitch = [](double t) { return Path(t, {{0.0, 104}, {0.5, 100}, {0.62, 96}, {1.45, 80}}); };
    // Loudness of the voiced sound: "gei" .05-.38, "m" .38-.50 (hummed), "o" .62-.95,
    // "v" .95-1.05 (half voiced), "er" 1.05-1.45.
    auto voice = [](double t) {
        return Path(t, {{0.03, 0},
                        {0.06, 1},
                        {0.36, 1},
                        {0.40, 0.35},
                        {0.49, 0.3},
                        {0.52, 0},
                        {0.62, 0},
                        {0.66, 1},
                        {0.93, 1},
                        {0.97, 0.35},
                        {1.04, 0.35},
                        {1.08, 0.9},
                        {1.40, 0.8},
                        {1.48, 0}});
    };
    auto f1 = [](double t) {
        return Path(t, {{0.05, 530},
                        {0.30, 330},
                        {0.40, 250},
                        {0.62, 520},
                        {0.92, 360},
                        {1.05, 300},
                        {1.10, 490}});
    };
    auto f2 = [](double t) {
        return Path(t, {{0.05, 1850},
                        {0.30, 2200},
                        {0.40, 1000},
                        {0.62, 900},
                        {0.92, 760},
                        {1.05, 1200},
                        {1.10, 1350}});
    };
    auto f3 = [](double t) {
        return Path(
            t,
            {{0.05, 2500}, {0.30, 2900}, {0.40, 2300}, {0.62, 2400}, {1.05, 2200}, {1.15, 1700}});
    };
    const Track source = Tone(r, len, Wave::kSaw, pitch, voice);
    Track out(r, len);
    out.Mix(Filter(source, Pass::kBand, f1, 5), 0, 1.0);
    out.Mix(Filter(source, Pass::kBand, f2, 8), 0, 1.0);
    out.Mix(Filter(source, Pass::kBand, f3, 10), 0, 0.5);
    // The "g" and the hiss of the "v".
    out.Mix(Filter(Noise(r, 0.06, 1101, [](double t) { return Hit(t, 0.002, 0.015); }), Pass::kLow,
                   Const(1500), 0.7),
            0.0, 0.5);
    out.Mix(Filter(Noise(r, 0.12, 1102, [](double t) { return Gate(t, 0, 0.12, 0.03); }),
                   Pass::kHigh, Const(2500), 0.7),
            0.94, 0.08);
    // A short metallic echo makes it a machine's voice.
    out.Echo(0.009, 0.45, 0.45);
    return Finish("gameoverrobot.wav", std::move(out), 0.85, 0.1);
}

// Start-up: a far-off siren wailing as it falls away.
Sound LostSirenFall() {
    const int r = kHalfRate;
    const double len = 1.9;
    Track out(r, len);
    // A second voice a fifth below, wailing out of step with the first.
    const double voices[][3] = {{1.0, 0.0, 1.0}, {0.667, 1.6, 0.55}};
    for (const auto& v : voices) {
        const double ratio = v[0], lfo_phase = v[1], g = v[2];
        out.Mix(Tone(
                    r, len, Wave::kTriangle,
                    [=](double t) {
                        return Glide(t, 0, 950 * ratio, len, 220 * ratio) *
                               (1 + 0.12 * Sin(kTwoPi * 2.6 * t + lfo_phase));
                    },
                    [=](double t) { return Gate(t, 0, len, 0.1) * (1 - 0.5 * t / len); }),
                0, g);
    }
    out = Filter(out, Pass::kLow, Const(2500), 0.7);
    out.Echo(0.23, 0.35, 0.35);
    return Finish("lostsirenfall.wav", std::move(out), 0.8, 0.3);
}

// A bell: partials at the ratios of a struck bar, each fading at its own pace.
void Bell(Track& out, double freq, double at, double gain, double ring) {
    const double partials[][3] = {
        {1.0, 1.0, 1.0}, {2.0, 0.5, 0.6}, {2.76, 0.35, 0.45}, {5.4, 0.15, 0.3}};
    for (const auto& p : partials) {
        if (freq * p[0] > out.rate() * 0.45) continue;
        const double tau = ring * p[2];
        out.Mix(Tone(out.rate(), out.seconds() - at, Wave::kSine, Const(freq * p[0]),
                     [=](double t) { return Hit(t, 0.002, tau); }),
                at, gain * p[1]);
    }
}

// A million points: a fast run of bells climbing two octaves, with a sparkle over it.
Sound BigBonus() {
    Track out(kFullRate, 1.1);
    const double notes[] = {784.0, 987.8, 1174.7, 1568.0, 1975.5, 2349.3};
    for (int i = 0; i < 6; ++i) Bell(out, notes[i], 0.07 * i, 0.5, i == 5 ? 0.45 : 0.25);
    out.Mix(Filter(Noise(kFullRate, 0.7, 1301, [](double t) { return Gate(t, 0, 0.7, 0.1) * 0.3; }),
                   Pass::kHigh, Const(6000), 0.7),
            0.1, 0.5);
    return Finish("bigbonus.wav", std::move(out), 0.8, 0.1);
}

// A thousand kills: a power-up rising with a flutter, ending on a ding.
Sound Activate() {
    const int r = kHalfRate;
    const double len = 0.85;
    Track out(r, len);
    out.Mix(Filter(
                Tone(
                    r, 0.55, Wave::kSquare, [](double t) { return Glide(t, 0, 220, 0.5, 880); },
                    [](double t) {
                        return Gate(t, 0, 0.52, 0.01) * (0.6 + 0.4 * Sin(kTwoPi * 18 * t));
                    }),
                Pass::kLow, [](double t) { return Glide(t, 0, 900, 0.5, 3500); }, 0.8),
            0, 0.5);
    const double ding[][2] = {{1760, 0.6}, {2640, 0.25}, {3520, 0.12}};
    for (const auto& p : ding) {
        out.Mix(Tone(r, len - 0.5, Wave::kSine, Const(p[0]),
                     [](double t) { return Hit(t, 0.002, 0.15); }),
                0.5, p[1]);
    }
    return Finish("activate.wav", std::move(out), 0.8, 0.05);
}

// A rank passed: a quick rising "bip-bip".
Sound SmartPrime() {
    const int r = kHalfRate;
    Track out(r, 0.36);
    const double notes[][3] = {{987.8, 0.0, 0.05}, {1318.5, 0.1, 0.08}};
    for (const auto& n : notes) {
        const double f = n[0], at = n[1], tau = n[2];
        Track note(r, 0.36 - at);
        note.Mix(Tone(r, note.seconds(), Wave::kTriangle, Const(f),
                      [=](double t) { return Hit(t, 0.003, tau); }),
                 0, 1.0);
        note.Mix(Tone(r, note.seconds(), Wave::kSine, Const(2 * f),
                      [=](double t) { return Hit(t, 0.003, tau * 0.6); }),
                 0, 0.25);
        out.Mix(note, at, 1.0);
    }
    return Finish("smartprime.wav", std::move(out), 0.6, 0.05);
}

// The top of the table: "ta-da-daaa".
Sound GainBonus() {
    Track out(kHalfRate, 0.85);
    Note(out, 659.3, 0.0, 0.09, 0.5);
    Note(out, 880.0, 0.1, 0.09, 0.5);
    Note(out, 1108.7, 0.2, 0.6, 0.4, 0.008);
    Note(out, 1318.5, 0.2, 0.6, 0.3, 0.008);
    return Finish("gainbonus.wav", std::move(out), 0.7, 0.1);
}

}  // namespace

std::vector<Sound> BuildSounds() {
    std::vector<Sound> sounds;
    sounds.push_back(GrenadeThrow());
    sounds.push_back(SmartBomb());
    sounds.push_back(ExplosionChorus());
    sounds.push_back(EnterArena());
    sounds.push_back(Appear());
    sounds.push_back(ExplosionSmall());
    sounds.push_back(ExplosionDelayed());
    sounds.push_back(ExplosionDerez());
    sounds.push_back(SparkShields());
    sounds.push_back(LevelDefender());
    sounds.push_back(GameOverRobot());
    sounds.push_back(LostSirenFall());
    sounds.push_back(BigBonus());
    sounds.push_back(Activate());
    sounds.push_back(SmartPrime());
    sounds.push_back(GainBonus());
    return sounds;
}

}  // namespace mediagen
