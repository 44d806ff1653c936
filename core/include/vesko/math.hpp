#pragma once
// The transcendental functions every generator goes through. Native and wasm
// builds link different C libraries (and glibc picks FMA variants at run
// time), so these are computed here from +, -, *, / and sqrt alone, which
// IEEE arithmetic rounds identically everywhere. Accuracy is a few ulps;
// what matters is that both builds produce the same bits.
namespace vesko::vmath {

double sin(double x);
double cos(double x);
double atan(double x);
double atan2(double y, double x);
double asin(double x);
double log(double x);
double sqrt(double x);
double hypot(double x, double y);
double floor(double x);
double ceil(double x);

constexpr double pi = 3.14159265358979323846;

}  // namespace vesko::vmath
