/*
 * Computes sine, exponential and logarithm by reducing the argument to a short interval and
 * summing a fixed number of series terms there; Cos goes through Sin and Tanh through Exp. The
 * random generator carries its whole sequence in one 64-bit state that every draw advances, so the
 * order of draws matters as much as the seed. Decimal text is written from a rounded integer.
 */
#include "tools/mediagen/numeric.h"

#include <charconv>
#include <cmath>

namespace mediagen {

namespace {

// 1/n! for n = 0..17.
constexpr double kInvFactorial[18] = {
    1.0,
    1.0,
    1.0 / 2.0,
    1.0 / 6.0,
    1.0 / 24.0,
    1.0 / 120.0,
    1.0 / 720.0,
    1.0 / 5040.0,
    1.0 / 40320.0,
    1.0 / 362880.0,
    1.0 / 3628800.0,
    1.0 / 39916800.0,
    1.0 / 479001600.0,
    1.0 / 6227020800.0,
    1.0 / 87178291200.0,
    1.0 / 1307674368000.0,
    1.0 / 20922789888000.0,
    1.0 / 355687428096000.0,
};

}  // namespace

double Sin(double x) {
    const double k = std::nearbyint(x / kTwoPi);
    // Whole turns come off in two parts, 2 pi as a double and then the remainder its rounding
    // lost, so r keeps more correct digits when k is large.
    double r = x - k * 6.28318530717958623200 - k * 2.4492935982947064e-16;
    // sin(pi - r) = sin(r) folds the outer quarters inward: r = 3 becomes about 0.1416.
    if (r > kPi / 2) {
        r = kPi - r;
    } else if (r < -kPi / 2) {
        r = -kPi - r;
    }
    // Taylor series on [-pi/2, pi/2] to r^17; the first omitted term is below 1e-15.
    const double r2 = r * r;
    double p = 0.0;
    for (int n = 17; n >= 3; n -= 2) {
        p = p * r2 + ((n / 2) % 2 == 0 ? kInvFactorial[n] : -kInvFactorial[n]);
    }
    return r + r * r2 * p;
}

double Cos(double x) {
    return Sin(x + kPi / 2);
}

double Exp(double x) {
    if (x < -700.0) return 0.0;
    if (x > 700.0) x = 700.0;
    // Splits e^x into 2^k * e^r: x = 1 gives k = 1 and r = 0.307.
    const double k = std::nearbyint(x * 1.4426950408889634);
    const double r = x - k * 0.69314718055994528623 - k * 2.3190468138462996e-17;
    // Taylor series of e^r for |r| <= ln(2)/2, to r^17.
    double p = 0.0;
    for (int n = 17; n >= 0; --n) p = p * r + kInvFactorial[n];
    return std::ldexp(p, static_cast<int>(k));
}

double Log(double x) {
    // Just below the log of the smallest positive double (about -744.4), so the result stays
    // finite and ordered.
    if (x <= 0) return -745.0;
    int e = 0;
    double m = std::frexp(x, &e);
    // Moves m into [0.707, 1.414). For x = 1, frexp gives 0.5 and e = 1, which become 1 and 0, so
    // the result is exactly 0.
    if (m < 0.70710678118654752) {
        m *= 2;
        --e;
    }
    // log(m) = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.172.
    const double s = (m - 1) / (m + 1);
    const double s2 = s * s;
    double p = 0;
    for (int n = 21; n >= 3; n -= 2) p = p * s2 + 1.0 / n;
    return 2 * (s + s * s2 * p) + e * 0.69314718055994530942;
}

double Tanh(double x) {
    if (x > 20.0) return 1.0;
    if (x < -20.0) return -1.0;
    const double e = Exp(2.0 * x);
    return (e - 1.0) / (e + 1.0);
}

double Clamp(double x, double lo, double hi) {
    return x < lo ? lo : (x > hi ? hi : x);
}

double Lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

double SmoothStep(double e0, double e1, double x) {
    const double t = Clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

Rng::Rng(uint64_t seed) : state_(0) {
    Next();
    state_ += seed;
    Next();
}

uint32_t Rng::Next() {
    const uint64_t old = state_;
    state_ = old * 6364136223846793005ULL + 1442695040888963407ULL;
    const uint32_t xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    const uint32_t rot = static_cast<uint32_t>(old >> 59u);
    // The mask turns a left shift by 32, undefined for 32 bits, into 0 when rot is 0.
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

double Rng::Uniform() {
    return (Next() >> 8) * (1.0 / 16777216.0);
}

double Rng::Signed() {
    return Uniform() * 2.0 - 1.0;
}

std::string Fixed(double x, int decimals) {
    long long scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    const long long n = std::llround(x * static_cast<double>(scale));
    const unsigned long long a =
        n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    char whole[24];
    char frac[24];
    char* we = std::to_chars(whole, whole + sizeof whole, a / scale).ptr;
    char* fe = std::to_chars(frac, frac + sizeof frac, a % scale).ptr;
    std::string out;
    // The sign comes from the rounded integer, so a tiny negative x that rounds to 0 gets no
    // minus.
    if (n < 0) out += '-';
    out.append(whole, we);
    if (decimals > 0) {
        out += '.';
        // Restores leading zeros: -1.05 with 3 decimals gives a = 1050, whole "1", fraction "50",
        // padded to "-1.050".
        out.append(static_cast<size_t>(decimals) - static_cast<size_t>(fe - frac), '0');
        out.append(frac, fe);
    }
    return out;
}

}  // namespace mediagen
