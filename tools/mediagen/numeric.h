// Arithmetic that gives the same bits on every machine and compiler: the C library's sin, exp
// and friends may differ in their last bits between versions, so the media would change with
// the build machine. Everything here uses only IEEE basic operations (built without contraction
// into fused multiply-adds, see CMakeLists.txt).
#pragma once

#include <cstdint>
#include <string>

namespace mediagen {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

double Sin(double x);
double Cos(double x);
double Exp(double x);
// Natural logarithm, x > 0.
double Log(double x);
double Tanh(double x);
double Clamp(double x, double lo, double hi);
double Lerp(double a, double b, double t);
// 0 below e0, 1 above e1, a smooth cubic between.
double SmoothStep(double e0, double e1, double x);

// PCG32: a small generator with a fixed algorithm, so every build draws the same numbers.
class Rng {
  public:
    explicit Rng(uint64_t seed);
    uint32_t Next();
    // Uniform in [0, 1).
    double Uniform();
    // Uniform in [-1, 1).
    double Signed();

  private:
    uint64_t state_;
};

// x with the given number of decimals, '.' as the separator whatever the locale, and never
// "-0.000000".
std::string Fixed(double x, int decimals);

}  // namespace mediagen
