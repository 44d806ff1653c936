/*
 * Fixes the exact behaviour of the seeded random helpers, text hashing and math functions that
 * generation relies on, so results stay reproducible. Most tests compare against hand-worked
 * numbers or count how many draws a call consumes by stepping a second generator from the same
 * seed and comparing state. The noise and wave-field tests check ranges, lattice wrapping,
 * interpolation and per-block values rather than exact outputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vesko/math.hpp"
#include "vesko/random.hpp"

using namespace vesko;

// Expected values were worked out independently from the generator's
// definition (32-bit wrap-around arithmetic).
TEST(Mulberry32, DrawsFollowTheDefinition) {
  // Each seed lists its first draws in order, compared exactly because the sequence must repeat
  // bit for bit.
  struct Case {
    std::uint32_t seed;
    std::vector<double> draws;
  };
  const Case cases[] = {
      {0u, {0.26642920868471265, 0.0003297457005828619, 0.2232720274478197}},
      {42u, {0.6011037519201636, 0.44829055899754167, 0.8524657934904099}},
      {0xFFFFFFFFu, {0.8964226141106337, 0.189478256739676}},
  };
  for (const auto& c : cases) {
    Rng g(c.seed);
    for (double expected : c.draws) EXPECT_EQ(g.next(), expected) << "seed " << c.seed;
  }
}

TEST(Mulberry32, SeedZeroDoesNotStartAtZero) {
  Rng g(0);
  EXPECT_NE(g.next(), 0.0);
}

TEST(SeedBits, NegativeAndLargeSeedsWrapTo32Bits) {
  // Integer seeds wrap modulo 2^32 and fractional ones are truncated toward zero first, so 42.9
  // gives 42 and -1.5 gives -1, which wraps to 0xFFFFFFFF; a text seed gives 0.
  EXPECT_EQ(seed_bits(Json(-1)), 0xFFFFFFFFu);
  EXPECT_EQ(seed_bits(Json(4294967296LL + 42)), 42u);
  EXPECT_EQ(seed_bits(Json(42.9)), 42u);
  EXPECT_EQ(seed_bits(Json(-1.5)), 0xFFFFFFFFu);
  EXPECT_EQ(seed_bits(Json("7")), 0u);
  EXPECT_EQ(to_int32(4294967295.0), -1);
}

TEST(Draws, IntegerRangeIncludesBothEndsAndAlwaysDraws) {
  Rng g(5);
  std::vector<double> got;
  for (int i = 0; i < 5; ++i) got.push_back(int_in_range(g, 3, 9));
  EXPECT_EQ(got, (std::vector<double>{7, 8, 4, 7, 3}));

  Rng a(11), b(11);
  // An empty-width range still advances the generator once, so the number of draws never depends
  // on the bounds.
  EXPECT_EQ(int_in_range(a, 0, 0), 0);
  b.next();
  EXPECT_EQ(a.state, b.state) << "[0, 0] must still consume one draw";
}

TEST(Draws, ShuffleIsFisherYatesFromTheEnd) {
  std::vector<int> list{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  Rng g(7);
  shuffle(list, g);
  EXPECT_EQ(list, (std::vector<int>{6, 5, 8, 1, 2, 3, 4, 7, 9, 0}));
  // Shuffling three items advances the state exactly as two plain draws do, one per position from
  // the end down to index 1.
  Rng used(7), fresh(7);
  std::vector<int> three{1, 2, 3};
  shuffle(three, used);
  fresh.next();
  fresh.next();
  EXPECT_EQ(used.state, fresh.state) << "length - 1 draws";
}

TEST(Draws, GaussianUsesTwoDrawsAndTheCosineBranch) {
  Rng g(99);
  EXPECT_NEAR(gaussian(g), 0.5539110970665619, 1e-14);
  Rng h(99);
  h.next();
  h.next();
  EXPECT_EQ(g.state, h.state);
}

TEST(Hash, Fnv1aOverUtf16CodeUnits) {
  struct Case {
    const char* text;
    std::uint32_t hash;
  };
  // The empty text hashes to the starting value 2166136261, since no code unit is folded in.
  const Case cases[] = {
      {"", 2166136261u},
      {"a", 3826002220u},
      {"bastians_rest", 3635029133u},
      {"\xC3\xA9", 1812687940u},               // é: one code unit 0xE9, not two bytes
      {"\xF0\x9F\x98\x80", 3409036472u},       // U+1F600: two surrogate units
      {"\xC3\x9Cn\xC3\xAF" "code", 4273162453u},
  };
  for (const auto& c : cases) EXPECT_EQ(hash_text(c.text), c.hash) << c.text;
  EXPECT_NE(hash_text("\xC3\xA9"), 513665217u) << "UTF-8 bytes must not be hashed";
}

TEST(Hash, FractionAndPick) {
  // hash_fraction divides the hash by 2^32, so the empty text gives about 0.504, and picking among
  // 4 takes floor(0.504 times 4) = 2; with 1 or 0 choices the index is 0.
  EXPECT_DOUBLE_EQ(hash_fraction(""), 2166136261.0 / 4294967296.0);
  EXPECT_EQ(hash_pick_index("", 4), 2u);  // 0.504 * 4
  EXPECT_EQ(hash_pick_index("anything", 1), 0u);
  EXPECT_EQ(hash_pick_index("anything", 0), 0u);
}

TEST(OrbitAngle, StartsAtTheHashAngleAndAdvancesWithTime) {
  double start = orbit_angle("", 0, 0);
  EXPECT_DOUBLE_EQ(start, hash_fraction("") * 360 * (vmath::pi / 180));
  // The starting angle is hash_fraction times 360 degrees in radians; arguments 6 and 10 advance
  // it by 6 times 10 = 60 degrees.
  EXPECT_NEAR(orbit_angle("", 6, 10) - start, 60 * vmath::pi / 180, 1e-12);
}

// Our own functions stay within a few ulps of the C library's.
TEST(Math, CloseToTheLibraryOverTheRangesWeUse) {
  // Distance between the results in units of the gap between |b| and the next larger double.
  auto ulps = [](double a, double b) {
    if (a == b) return 0.0;
    return std::fabs(a - b) / (std::nextafter(std::fabs(b), INFINITY) - std::fabs(b));
  };
  for (double x : {1e-9, 0.5, 0.785, 1.0, -2.5, 3.14159, 10.0, -123.456, 1000.25, 5e5}) {
    EXPECT_LE(ulps(vmath::sin(x), std::sin(x)), 4) << x;
    EXPECT_LE(ulps(vmath::cos(x), std::cos(x)), 4) << x;
    EXPECT_LE(ulps(vmath::atan(x), std::atan(x)), 4) << x;
    // log is only compared at positive arguments.
    EXPECT_LE(ulps(vmath::log(x < 0 ? -x : x), std::log(std::fabs(x))), 4) << x;
    EXPECT_LE(ulps(vmath::atan2(x, -3.0), std::atan2(x, -3.0)), 4) << x;
    EXPECT_LE(ulps(vmath::atan2(-1.0, x), std::atan2(-1.0, x)), 4) << x;
  }
  for (double z : {-0.95, -0.5, -1e-6, 0.0, 0.3, 0.7, 0.95, 1.0})
    EXPECT_LE(ulps(vmath::asin(z), std::asin(z)), 4) << z;
}

TEST(Math, SpecialValues) {
  EXPECT_EQ(vmath::sin(0.0), 0.0);
  EXPECT_EQ(vmath::cos(0.0), 1.0);
  EXPECT_EQ(vmath::log(1.0), 0.0);
  EXPECT_EQ(vmath::atan2(0.0, 1.0), 0.0);
  EXPECT_EQ(vmath::atan2(0.0, -1.0), vmath::pi);
  EXPECT_EQ(vmath::atan2(1.0, 0.0), vmath::pi / 2);
  EXPECT_TRUE(std::isinf(vmath::log(0.0)));
  EXPECT_TRUE(std::isfinite(vmath::sin(3e9)));
  EXPECT_TRUE(std::isnan(vmath::sin(INFINITY)));
  EXPECT_TRUE(std::isnan(vmath::log(-1.0)));
}

TEST(ValueNoise, NegativeLatticeCoordinatesWrapInto0To255) {
  ValueNoise n(3);
  // Lattice coordinates wrap modulo 256, so -1 matches 255, and 256 and 512 both match 0.
  EXPECT_EQ(n.noise(-0.5, 0.25, 0.75), n.noise(255.5, 0.25, 0.75));
  EXPECT_EQ(n.noise(-1, -1, -1), n.noise(255, 255, 255));
  EXPECT_EQ(n.noise(-1, 0, 0), n.noise(255, 256, 512));
}

TEST(ValueNoise, ValuesStayInUnitRangeAndDependOnTheSeed) {
  ValueNoise a(7), b(108);
  int differ = 0;
  for (int i = 0; i < 50; ++i) {
    double x = i * 0.37, y = i * 0.11 - 3, z = i * -0.23;
    double v = a.fractal(x, y, z);
    EXPECT_GE(v, 0.0);
    EXPECT_LT(v, 1.0);
    if (v != b.fractal(x, y, z)) ++differ;
  }
  // Fractal values lie in [0, 1), and the two seeds must differ at more than 40 of the 50 sample
  // points.
  EXPECT_GT(differ, 40);
}

TEST(ValueNoise, InterpolatesBetweenLatticeValues) {
  ValueNoise n(12);
  double a = n.noise(4, 5, 6), b = n.noise(5, 5, 6);
  double mid = n.noise(4.5, 5, 6);  // smoothstep(0.5) is 0.5
  EXPECT_DOUBLE_EQ(mid, a + (b - a) * 0.5);
}

TEST(WaveField, OneValuePerBlockAndEightDrawsPerWave) {
  Rng g(21);
  const int h = 10, w = 14, block = 4, octaves = 2;
  auto field = wave_field(g, octaves, 1.5, block, h, w);
  ASSERT_EQ(field.size(), static_cast<std::size_t>(h * w));
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j)
      EXPECT_EQ(field[i * w + j], field[(i / block * block) * w + j / block * block]) << i << "," << j;
  EXPECT_NE(field[0], field[4]);
  Rng counted(21);
  // Each wave: three gaussians (six draws), frequency and phase.
  for (int k = 0; k < octaves * 5 * 8; ++k) counted.next();
  EXPECT_EQ(g.state, counted.state);
}

TEST(WaveField, SameGeneratorSameField) {
  Rng a(5), b(5);
  EXPECT_EQ(wave_field(a, 3, 0.8, 1, 12, 24), wave_field(b, 3, 0.8, 1, 12, 24));
}
