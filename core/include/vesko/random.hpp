#pragma once
// Seeded draws, the string hash, orbit phases and the two noise functions
// every generator rests on. Integer steps are 32-bit with wrap-around and the
// number of draws is part of each operation.
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "vesko/json.hpp"

namespace vesko {

// JavaScript's ToUint32 / ToInt32 of a number.
std::uint32_t to_uint32(double v);
std::int32_t to_int32(double v);

// A seed from a config value: its 32-bit pattern (0 when not a number).
std::uint32_t seed_bits(const Json& v);

// Mulberry32: one 32-bit state, draws in [0, 1) with 32 bits of resolution.
struct Rng {
  std::uint32_t state;
  explicit Rng(std::uint32_t seed) : state(seed) {}
  double next();
};

inline double uniform(Rng& g, double lo, double hi) { return lo + (hi - lo) * g.next(); }

// lo + floor(draw * (hi - lo + 1)): both ends included, one draw.
double int_in_range(Rng& g, double lo, double hi);

// Standard normal value from two draws (cosine branch of Box-Muller).
double gaussian(Rng& g);

// Index picked by one draw from a list of `length` entries.
std::size_t pick_index(Rng& g, std::size_t length);

template <typename T>
const T& pick(Rng& g, const std::vector<T>& list) {
  return list[pick_index(g, list.size())];
}

// Fisher-Yates from the end; length - 1 draws.
template <typename T>
void shuffle(std::vector<T>& list, Rng& g) {
  for (std::size_t i = list.size(); i-- > 1;) {
    auto j = static_cast<std::size_t>(g.next() * static_cast<double>(i + 1));
    std::swap(list[i], list[j]);
  }
}

// FNV-1a over the UTF-16 code units of a UTF-8 text.
std::uint32_t hash_text(std::string_view text);
double hash_fraction(std::string_view text);
std::size_t hash_pick_index(std::string_view key, std::size_t length);

// Fixed starting angle from the key, advanced by speed (deg/s) * t (s); radians.
double orbit_angle(std::string_view key, double speed, double t);

// Fractal value noise built from one seed.
class ValueNoise {
 public:
  explicit ValueNoise(std::uint32_t seed);
  double noise(double x, double y, double z) const;
  double fractal(double x, double y, double z, int octaves = 4) const;

 private:
  double lattice(std::int32_t x, std::int32_t y, std::int32_t z) const;
  std::array<std::uint8_t, 512> perm_{};
  std::array<float, 256> value_{};
};

// Smooth random field on the sphere, sampled once per block of cells and
// stored row by row (row 0 south) in single precision. With `needed` (rows *
// cols flags) a block holding no needed cell is left 0 and costs no sines;
// the draws and every needed value are the same either way.
std::vector<float> wave_field(Rng& g, int octaves, double base_frequency, int block, int rows,
                              int cols, const std::vector<std::uint8_t>* needed = nullptr);

}  // namespace vesko
