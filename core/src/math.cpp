#include "vesko/math.hpp"

#include <cmath>

namespace vesko::vmath {

namespace {

// pi/2 split into three 33-bit parts so that k * part is exact for the
// quadrant counts we reduce here.
constexpr double kPio2Hi = 0x1.921fb544p+0;
constexpr double kPio2Mid = 0x1.0b4611a6p-34;
constexpr double kPio2Lo = 0x1.3198a2ep-69;
constexpr double kTwoOverPi = 0.63661977236758134308;
constexpr double kReduceLimit = 1.0e6;

// Taylor series on [-pi/4, pi/4]; the truncation error stays below half an
// ulp there.
double sin_kernel(double r) {
  double r2 = r * r;
  double p = 1.0 / 355687428096000.0;       // 1/17!
  p = p * r2 - 1.0 / 1307674368000.0;       // 1/15!
  p = p * r2 + 1.0 / 6227020800.0;          // 1/13!
  p = p * r2 - 1.0 / 39916800.0;            // 1/11!
  p = p * r2 + 1.0 / 362880.0;              // 1/9!
  p = p * r2 - 1.0 / 5040.0;                // 1/7!
  p = p * r2 + 1.0 / 120.0;                 // 1/5!
  p = p * r2 - 1.0 / 6.0;                   // 1/3!
  return r + r * r2 * p;
}

double cos_kernel(double r) {
  double r2 = r * r;
  double p = -1.0 / 6402373705728000.0;     // 1/18!
  p = p * r2 + 1.0 / 20922789888000.0;      // 1/16!
  p = p * r2 - 1.0 / 87178291200.0;         // 1/14!
  p = p * r2 + 1.0 / 479001600.0;           // 1/12!
  p = p * r2 - 1.0 / 3628800.0;             // 1/10!
  p = p * r2 + 1.0 / 40320.0;               // 1/8!
  p = p * r2 - 1.0 / 720.0;                 // 1/6!
  p = p * r2 + 1.0 / 24.0;                  // 1/4!
  return 1.0 - 0.5 * r2 + r2 * r2 * p;
}

// Reduces x to r in [-pi/4, pi/4] and returns the quadrant (0..3).
int reduce(double x, double& r) {
  if (std::fabs(x) > kReduceLimit) x = std::fmod(x, 2.0 * pi);  // fmod is exact
  double k = std::nearbyint(x * kTwoOverPi);
  r = ((x - k * kPio2Hi) - k * kPio2Mid) - k * kPio2Lo;
  long long q = static_cast<long long>(k);
  return static_cast<int>(((q % 4) + 4) % 4);
}

}  // namespace

double sin(double x) {
  if (!std::isfinite(x)) return x - x;  // NaN for inf and NaN
  double r = 0;
  switch (reduce(x, r)) {
    case 0: return sin_kernel(r);
    case 1: return cos_kernel(r);
    case 2: return -sin_kernel(r);
    default: return -cos_kernel(r);
  }
}

double cos(double x) {
  if (!std::isfinite(x)) return x - x;
  double r = 0;
  switch (reduce(x, r)) {
    case 0: return cos_kernel(r);
    case 1: return -sin_kernel(r);
    case 2: return -cos_kernel(r);
    default: return sin_kernel(r);
  }
}

double log(double x) { return std::log(x); }
double exp(double x) { return std::exp(x); }
double sqrt(double x) { return std::sqrt(x); }
double floor(double x) { return std::floor(x); }

}  // namespace vesko::vmath
