#pragma once
// The transcendental functions every generator goes through. Native and wasm
// builds link different C libraries; sine and cosine are computed here so
// both builds produce the same bits. Log, exp and sqrt come from the C
// library (sqrt is exact; the golden native/wasm tests guard the rest).
namespace vesko::vmath {

double sin(double x);
double cos(double x);
double log(double x);
double exp(double x);
double sqrt(double x);
double floor(double x);

constexpr double pi = 3.14159265358979323846;

}  // namespace vesko::vmath
