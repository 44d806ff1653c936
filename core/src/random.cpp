/*
 * Seeded draws and text hashes that reproduce JavaScript number behaviour, so native tools and the
 * pages get the same values. Rng::next turns a 32-bit state into a fraction in [0, 1). The helpers
 * built on it each make a fixed number of draws, which fixes every later draw from that generator.
 * ValueNoise and wave_field turn a generator into smooth fields.
 */
#include "vesko/random.hpp"

#include <algorithm>
#include <cmath>

#include "vesko/math.hpp"
#include "vesko/text.hpp"

namespace vesko {

namespace {
constexpr double kTwo32 = 4294967296.0;
}

// NaN and infinities give 0. Example: -1.5 truncates to -1, fmod keeps -1, and adding 2^32 gives
// 4294967295.
std::uint32_t to_uint32(double v) {
  if (!std::isfinite(v)) return 0;
  double t = std::trunc(v);
  double m = std::fmod(t, kTwo32);
  if (m < 0) m += kTwo32;
  return static_cast<std::uint32_t>(m);
}

std::int32_t to_int32(double v) { return static_cast<std::int32_t>(to_uint32(v)); }

std::uint32_t seed_bits(const Json& v) {
  // Integers keep their low 32 bits, so -1 gives 4294967295.
  if (v.is_number_integer()) return static_cast<std::uint32_t>(v.get<std::int64_t>());
  if (v.is_number_unsigned()) return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  if (v.is_number_float()) return to_uint32(v.get<double>());
  return 0;
}

double Rng::next() {
  state += 0x6D2B79F5u;
  std::uint32_t z = state;
  z = (z ^ (z >> 15)) * (z | 1u);
  z ^= z + (z ^ (z >> 7)) * (z | 61u);
  return static_cast<double>(z ^ (z >> 14)) / kTwo32;
}

double int_in_range(Rng& g, double lo, double hi) {
  // Example: lo 4 and hi 8 give a width of 5, and a draw of 0.99 gives 4 + floor(4.95) = 8.
  return lo + std::floor(g.next() * (hi - lo + 1));
}

double gaussian(Rng& g) {
  // Always makes two draws; the 1e-12 floor keeps the log finite.
  double u1 = std::max(g.next(), 1e-12);
  double u2 = g.next();
  return vmath::sqrt(-2.0 * vmath::log(u1)) * vmath::cos(2.0 * vmath::pi * u2);
}

std::size_t pick_index(Rng& g, std::size_t length) {
  return static_cast<std::size_t>(g.next() * static_cast<double>(length));
}

std::uint32_t hash_text(std::string_view text) {
  std::uint32_t h = 2166136261u;
  // An ASCII byte equals its UTF-16 code unit, so both branches hash the same units; only other
  // text needs converting.
  bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
  if (ascii) {
    for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
  }
  for (char16_t c : to_utf16(text)) h = (h ^ c) * 16777619u;
  return h;
}

double hash_fraction(std::string_view text) { return hash_text(text) / kTwo32; }

std::size_t hash_pick_index(std::string_view key, std::size_t length) {
  if (length == 0) return 0;
  auto i = static_cast<std::size_t>(hash_fraction(key) * static_cast<double>(length));
  return std::min(length - 1, i);
}

double orbit_angle(std::string_view key, double speed, double t) {
  // Example: a fraction of 0.25, speed 6 and t 10 give 90 + 60 = 150 degrees.
  return (hash_fraction(key) * 360 + speed * t) * (vmath::pi / 180);
}

ValueNoise::ValueNoise(std::uint32_t seed) {
  Rng g(seed);
  std::vector<std::uint8_t> perm(256);
  // All 256 values are drawn before the shuffle draws, so reordering these steps changes every
  // field.
  for (int k = 0; k < 256; ++k) {
    perm[k] = static_cast<std::uint8_t>(k);
    value_[k] = static_cast<float>(g.next());
  }
  shuffle(perm, g);
  // Stored twice so that lattice's chained indexes, which reach up to 255 + 255 = 510, stay inside
  // the table.
  for (int k = 0; k < 256; ++k) perm_[k] = perm_[k + 256] = perm[k];
}

double ValueNoise::lattice(std::int32_t x, std::int32_t y, std::int32_t z) const {
  int a = perm_[x & 255] + (y & 255);
  int b = perm_[a] + (z & 255);
  return value_[perm_[b]];
}

double ValueNoise::noise(double x, double y, double z) const {
  double fx0 = std::floor(x), fy0 = std::floor(y), fz0 = std::floor(z);
  // lattice masks coordinates to 0..255, so the pattern repeats every 256 units.
  std::int32_t X = to_int32(fx0), Y = to_int32(fy0), Z = to_int32(fz0);
  double fx = x - fx0, fy = y - fy0, fz = z - fz0;
  // Smoothstep weights flatten the slope at lattice points; values are blended along x, then y,
  // then z.
  double u = fx * fx * (3 - 2 * fx);
  double v = fy * fy * (3 - 2 * fy);
  double w = fz * fz * (3 - 2 * fz);
  auto lerp = [](double a, double b, double t) { return a + (b - a) * t; };
  auto plane = [&](std::int32_t zz) {
    double x0 = lerp(lattice(X, Y, zz), lattice(X + 1, Y, zz), u);
    double x1 = lerp(lattice(X, Y + 1, zz), lattice(X + 1, Y + 1, zz), u);
    return lerp(x0, x1, v);
  };
  return lerp(plane(Z), plane(Z + 1), w);
}

double ValueNoise::fractal(double x, double y, double z, int octaves) const {
  // Dividing by the summed amplitudes gives a weighted mean; for example, three octaves weigh 0.5,
  // 0.25 and 0.125 over a total of 0.875.
  double sum = 0, amplitude = 0.5, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amplitude * noise(x, y, z);
    norm += amplitude;
    x *= 2.03;
    y *= 2.03;
    z *= 2.03;
    amplitude *= 0.5;
  }
  return sum / norm;
}

namespace {
struct Wave {
  double dx, dy, dz, frequency, phase, amplitude;
};
}  // namespace

std::vector<float> wave_field(Rng& g, int octaves, double base_frequency, int block, int rows,
                              int cols, const std::vector<std::uint8_t>* needed) {
  std::vector<Wave> waves;
  waves.reserve(static_cast<std::size_t>(std::max(octaves, 0)) * 5);
  // Each wave takes eight draws, all made before any cell is computed, so the generator ends in
  // the same place whatever `needed` says.
  for (int k = 0; k < octaves; ++k) {
    for (int n = 0; n < 5; ++n) {
      Wave w{};
      w.dx = gaussian(g);
      w.dy = gaussian(g);
      w.dz = gaussian(g);
      double len = vmath::sqrt(w.dx * w.dx + w.dy * w.dy + w.dz * w.dz);
      if (len == 0) len = 1;
      w.dx /= len;
      w.dy /= len;
      w.dz /= len;
      w.frequency = base_frequency * (1 + g.next()) * std::ldexp(1.0, k);
      w.phase = g.next() * 6.283;
      w.amplitude = std::ldexp(1.0, -k);
      waves.push_back(w);
    }
  }
  block = std::max(block, 1);
  std::vector<float> field(static_cast<std::size_t>(rows) * cols, 0.0f);
  double half = block / 2.0;
  // Every block row shares the longitudes of its block columns.
  std::vector<double> cos_lambda, sin_lambda;
  for (int j0 = 0; j0 < cols; j0 += block) {
    // Block centres are clamped to the last column, and below to the last row.
    double lambda = ((std::min(cols - 1.0, j0 + half) + 0.5) / cols - 0.5) * 2 * vmath::pi;
    cos_lambda.push_back(vmath::cos(lambda));
    sin_lambda.push_back(vmath::sin(lambda));
  }
  auto block_needed = [&](int i0, int j0) {
    if (!needed) return true;
    for (int i = i0; i < std::min(rows, i0 + block); ++i)
      for (int j = j0; j < std::min(cols, j0 + block); ++j)
        if ((*needed)[static_cast<std::size_t>(i) * cols + j]) return true;
    return false;
  };
  for (int i0 = 0; i0 < rows; i0 += block) {
    // Example: with 360 rows and a block of 6, the first block uses row 3, at latitude (3.5/360 -
    // 0.5) * pi.
    double phi = ((std::min(rows - 1.0, i0 + half) + 0.5) / rows - 0.5) * vmath::pi;
    double cphi = vmath::cos(phi), sphi = vmath::sin(phi);
    for (int j0 = 0, b = 0; j0 < cols; j0 += block, ++b) {
      // Blocks with no needed cell stay at 0.
      if (!block_needed(i0, j0)) continue;
      double px = cphi * cos_lambda[b], py = sphi, pz = cphi * sin_lambda[b];
      double value = 0;
      for (const Wave& w : waves) {
        double dot = w.dx * px + w.dy * py + w.dz * pz;
        value += w.amplitude * vmath::sin(dot * w.frequency * 3 + w.phase);
      }
      auto stored = static_cast<float>(value);
      // One value fills the whole block, so coastlines step in block-sized squares.
      for (int i = i0; i < std::min(rows, i0 + block); ++i)
        for (int j = j0; j < std::min(cols, j0 + block); ++j)
          field[static_cast<std::size_t>(i) * cols + j] = stored;
    }
  }
  return field;
}

}  // namespace vesko
