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

namespace {

// atan on [0, 0.2] from its odd series; terms beyond t^25 are below an ulp.
double atan_series(double t) {
  double t2 = t * t;
  double p = 1.0 / 25;
  for (int n = 23; n >= 3; n -= 2) p = p * -t2 + 1.0 / n;
  return t - t * t2 * p;
}

constexpr double kPio2 = 1.57079632679489661923;
constexpr double kPio4 = 0.78539816339744830962;
constexpr double kTanPi8 = 0.41421356237309504880;

}  // namespace

double atan(double x) {
  if (std::isnan(x)) return x;
  bool negative = x < 0;
  double a = std::fabs(x);
  double base = 0;
  bool inverted = a > 1;
  if (inverted) a = 1 / a;
  if (a > kTanPi8) {
    base = kPio4;
    a = (a - 1) / (a + 1);
  }
  // Halve the angle once more so the series converges fast.
  double halved = a / (1 + std::sqrt(1 + a * a));
  double r = base + 2 * atan_series(halved);
  if (inverted) r = kPio2 - r;
  return negative ? -r : r;
}

double atan2(double y, double x) {
  if (std::isnan(x) || std::isnan(y)) return x + y;
  if (x == 0 && y == 0) return std::signbit(x) ? std::copysign(pi, y) : std::copysign(0.0, y);
  if (x == 0) return y > 0 ? kPio2 : -kPio2;
  if (std::isinf(x) || std::isinf(y)) return std::atan2(y, x);  // exact special values
  double r = atan(y / x);
  if (x > 0) return r;
  return y >= 0 ? r + pi : r - pi;
}

double asin(double x) {
  if (!(std::fabs(x) <= 1)) return std::nan("");
  if (std::fabs(x) == 1) return std::copysign(kPio2, x);
  return atan(x / std::sqrt((1 - x) * (1 + x)));
}

double log(double x) {
  if (std::isnan(x) || x < 0) return std::nan("");
  if (x == 0) return -INFINITY;
  if (std::isinf(x)) return x;
  int e = 0;
  double m = std::frexp(x, &e);  // exact: x = m * 2^e, m in [0.5, 1)
  if (m < 0.70710678118654752440) {
    m *= 2;
    e -= 1;
  }
  // log(m) = 2 atanh(s) with |s| <= 0.1716.
  double s = (m - 1) / (m + 1);
  double s2 = s * s;
  double p = 1.0 / 23;
  for (int n = 21; n >= 3; n -= 2) p = p * s2 + 1.0 / n;
  double log_m = 2 * s + 2 * s * s2 * p;
  constexpr double kLn2Hi = 0x1.62e42fefa3800p-1;  // low bits zero: e * hi is exact
  constexpr double kLn2Lo = 0x1.ef35793c76730p-45;
  return e * kLn2Hi + (log_m + e * kLn2Lo);
}

double sqrt(double x) { return std::sqrt(x); }
double hypot(double x, double y) { return std::sqrt(x * x + y * y); }
double floor(double x) { return std::floor(x); }
double ceil(double x) { return std::ceil(x); }

}  // namespace vesko::vmath
