// Raster conventions and reading painted maps: the colour key, the block
// vote, anchors and the continent window, components, the heap's tie order,
// the resampler and whole pictures landing in their window.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "vesko/random.hpp"
#include "vesko/surface/classify.hpp"
#include "vesko/surface/heap.hpp"
#include "vesko/surface/image_raster.hpp"
#include "vesko/surface/raster.hpp"
#include "vesko/surface/resample.hpp"

namespace vesko::surface {
namespace {

Json span(double lat, double lon, double center_lat, double center_lon) {
  return Json{{"lat", lat}, {"lon", lon}, {"center_lat", center_lat}, {"center_lon", center_lon}};
}

// ---------------------------------------------------------------- colour key

struct PixelCase {
  int r, g, b;
  Terrain expected;
};

TEST(ClassifyPixel, ColourKeyAndItsEdges) {
  const PixelCase cases[] = {
      {200, 200, 200, CITY},        // light neutral grey
      {100, 100, 100, LAND},        // too dark for a city, not bluish
      {40, 40, 60, OCEAN},          // dark sea
      {20, 20, 20, LAND},           // dark but not bluish
      {240, 220, 60, POI},          // bright yellow
      {160, 20, 30, ROAD},          // dark red, also passes the mountain test
      {180, 40, 180, THREAT},       // magenta
      {60, 200, 210, WATER},        // cyan
      {40, 150, 60, VEGETATION},    // green
      {170, 100, 50, MOUNTAIN},     // brown
      {40, 80, 220, OCEAN},         // strong blue
      {165, 165, 165, LAND},        // mean 165 is not above 165
      {166, 166, 166, CITY},
      {228, 228, 228, LAND},        // mean 228 is not below 228
      {227, 227, 227, CITY},
      {209, 200, 209, CITY},        // channels within 10: city beats the water test it passes
      {210, 200, 210, LAND},
      {60, 60, 73, OCEAN},          // b - min(r, g) = 13
      {60, 60, 72, LAND},           // 12 is not enough
      {30, 190, 200, WATER},        // water beats the forest test it also fails
  };
  for (const auto& c : cases)
    EXPECT_EQ(classify_pixel(c.r, c.g, c.b), c.expected) << c.r << "," << c.g << "," << c.b;
}

TEST(ClassifyPixel, BorderHintIsARedLine) {
  struct Case {
    int r, g, b;
    bool hint;
  };
  const Case cases[] = {
      {200, 60, 50, true},   {131, 26, 21, true},   // just inside every bound
      {130, 60, 50, false},  {200, 25, 50, false},  {200, 130, 50, false},
      {200, 60, 20, false},  {200, 60, 100, false}, {110, 26, 21, false},
      {150, 100, 60, false},  // r - g = 50 is not above 50
      {150, 60, 90, false},   // r - b = 60 is not above 60
  };
  for (const auto& c : cases)
    EXPECT_EQ(border_hint_pixel(c.r, c.g, c.b), c.hint) << c.r << "," << c.g << "," << c.b;
}

// ---------------------------------------------------------------- block vote

struct VoteCase {
  const char* name;
  std::vector<std::pair<Terrain, int>> pixels;  // class, count (out of 100 unless stated)
  Terrain expected;
};

TEST(ClassShareVote, LaterClassesOverrideEarlierOnes) {
  const VoteCase cases[] = {
      {"3% city", {{LAND, 97}, {CITY, 3}}, CITY},
      {"2% city", {{LAND, 98}, {CITY, 2}}, LAND},
      {"9% road is not above 0.09", {{LAND, 91}, {ROAD, 9}}, LAND},
      {"10% road", {{LAND, 90}, {ROAD, 10}}, ROAD},
      {"half sea", {{LAND, 50}, {OCEAN, 50}}, LAND},
      {"51% sea", {{LAND, 49}, {OCEAN, 51}}, OCEAN},
      {"sea with a road", {{OCEAN, 80}, {ROAD, 10}, {LAND, 10}}, ROAD},
      {"sea with forest", {{OCEAN, 60}, {VEGETATION, 16}, {LAND, 24}}, VEGETATION},
      {"city beats threat", {{THREAT, 60}, {CITY, 3}, {LAND, 37}}, CITY},
      {"poi over threat", {{THREAT, 20}, {POI, 6}, {LAND, 74}}, POI},
      {"water over mountain", {{MOUNTAIN, 30}, {WATER, 9}, {LAND, 61}}, WATER},
      {"all land", {{LAND, 100}}, LAND},
  };
  for (const auto& c : cases) {
    std::array<int, kTerrainClasses> counts{};
    int total = 0;
    for (auto [cls, n] : c.pixels) {
      counts[cls] += n;
      total += n;
    }
    EXPECT_EQ(vote_class(counts, total), c.expected) << c.name;
  }
  std::array<int, kTerrainClasses> none{};
  EXPECT_EQ(vote_class(none, 0), LAND);
}

// ---------------------------------------------------------------- window and anchors

TEST(ContinentWindow, DefaultSpanClippedAndEmptyWindows) {
  struct Case {
    const char* name;
    Json span;
    Window expected;
  };
  const Case cases[] = {
      {"default span", Json::object(), {112, 247, 279, 441}},
      {"explicit default", span(0.375, 0.225, 0.5, 0.5), {112, 247, 279, 441}},
      {"whole sphere", span(1.2, 1.2, 0.1, 0.9), {0, 360, 0, 720}},
      {"clipped east, never wrapped", span(0.5, 0.2, 0.5, 0.95), {90, 270, 612, 720}},
      {"clipped south", span(0.5, 0.5, 0.1, 0.5), {0, 125, 180, 540}},  // 0.35 * 360 < 126
      {"zero span", span(0, 0, 0.5, 0.5), {180, 180, 360, 360}},
      {"centre far away", span(0.5, 0.5, 1e300, -1e300), {360, 360, 0, 0}},
      {"wrong types read as absent", Json{{"lat", "wide"}, {"lon", nullptr}}, {112, 247, 279, 441}},
      {"not an object", Json::array({1, 2}), {112, 247, 279, 441}},
  };
  for (const auto& c : cases) {
    const Window win = continent_window(c.span, 360, 720);
    EXPECT_EQ(win.i0, c.expected.i0) << c.name;
    EXPECT_EQ(win.i1, c.expected.i1) << c.name;
    EXPECT_EQ(win.j0, c.expected.j0) << c.name;
    EXPECT_EQ(win.j1, c.expected.j1) << c.name;
  }
}

TEST(Anchors, PictureEdgesMapToTheWindowEdges) {
  struct Case {
    const char* name;
    Json span;
    double x, y;
    int row, col;
  };
  const Case cases[] = {
      // Default span: s0 = 112.5, A = 135, t0 = 279, B = 162.
      {"bottom-left", Json::object(), 0, 1, 112, 279},
      {"top edge lies one row north of the window", Json::object(), 0, 0, 247, 279},
      {"right edge lies one column east", Json::object(), 1, 0.5, 180, 441},
      // s0 + A = 270 is whole: y = 0 names row 270, the first row past the window.
      {"whole top edge", span(0.5, 0.5, 0.5, 0.5), 0.5, 0, 270, 360},
      {"top edge at the pole is clamped", span(0.5, 0.5, 0.75, 0.5), 0, 0, 359, 180},
      {"whole sphere top-left", span(1.2, 1.2, 0.2, 0.2), 0, 0, 359, 0},
      {"whole sphere bottom-right", span(1, 1, 0.2, 0.2), 1, 1, 0, 719},
      {"outside the picture is clamped", Json::object(), -5, 7, 0, 0},
  };
  for (const auto& c : cases) {
    const Cell cell = anchor_to_cell(c.span, 360, 720, c.x, c.y);
    EXPECT_EQ(cell.row, c.row) << c.name;
    EXPECT_EQ(cell.col, c.col) << c.name;
  }
}

TEST(Anchors, EveryWindowCellRoundTrips) {
  for (const Json& s : {Json::object(), span(1.2, 1.2, 0.5, 0.5), span(0.3, 0.1, 0.9, 0.02)}) {
    const Window win = continent_window(s, 360, 720);
    for (int i = win.i0; i < win.i1; ++i) {
      for (int j = win.j0; j < win.j1; ++j) {
        const Anchor a = cell_to_anchor(s, 360, 720, i, j);
        ASSERT_GE(a.x, 0);
        ASSERT_LE(a.x, 1);
        const Cell back = anchor_to_cell(s, 360, 720, a.x, a.y);
        ASSERT_EQ(back.row, i) << s.dump() << " col " << j;
        ASSERT_EQ(back.col, j) << s.dump() << " row " << i;
      }
    }
  }
  // Cells outside the window clamp to the picture's edges.
  const Anchor far = cell_to_anchor(Json::object(), 360, 720, 0, 719);
  EXPECT_EQ(far.x, 1);
  EXPECT_EQ(far.y, 1);
}

// ---------------------------------------------------------------- heap

TEST(MinHeap, EqualKeysPopInTheFixedSchemeOrder) {
  // Hand-traced: pushing a..d (key 1), e (key 0), f (key 1) leaves
  // [e a c d b f]; each pop moves the last pair to the root and stops as soon
  // as no child is strictly smaller.
  MinHeap<double, char> heap;
  for (auto [key, item] : std::vector<std::pair<double, char>>{
           {1, 'a'}, {1, 'b'}, {1, 'c'}, {1, 'd'}, {0, 'e'}, {1, 'f'}})
    heap.push(key, item);
  std::string order;
  while (!heap.empty()) order += heap.pop().second;
  EXPECT_EQ(order, "efbdca");
}

TEST(MinHeap, AlwaysPopsTheSmallestKeyUnderMixedUse) {
  MinHeap<double, int> heap;
  std::multiset<double> reference;
  Rng g(7);
  for (int round = 0; round < 300; ++round) {
    for (int k = 0; k < 3; ++k) {
      const double key = std::floor(g.next() * 20);
      heap.push(key, round);
      reference.insert(key);
    }
    const int pops = round % 4;  // grows and shrinks
    for (int k = 0; k < pops && !heap.empty(); ++k) {
      ASSERT_EQ(heap.pop().first, *reference.begin());
      reference.erase(reference.begin());
    }
    ASSERT_EQ(heap.size(), reference.size());
  }
  while (!heap.empty()) {
    ASSERT_EQ(heap.pop().first, *reference.begin());
    reference.erase(reference.begin());
  }
}

// ---------------------------------------------------------------- components

Mask mask_of(int h, int w, std::initializer_list<std::pair<int, int>> cells) {
  Mask m(static_cast<std::size_t>(h) * w, 0);
  for (auto [r, c] : cells) m[static_cast<std::size_t>(r) * w + c] = 1;
  return m;
}

TEST(Components, JoinAcrossTheSeamInBreadthFirstOrder) {
  const int h = 3, w = 8;
  const Mask m = mask_of(h, w, {{0, 3}, {1, 0}, {1, 1}, {1, 6}, {1, 7}});
  const auto parts = components(m, h, w);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], (std::vector<int>{3}));
  // From (1,0): previous column wraps to (1,7) before the next column (1,1).
  EXPECT_EQ(parts[1], (std::vector<int>{8, 15, 9, 14}));
}

TEST(Components, CentreUsesACircularMeanOfColumns) {
  const int h = 4, w = 8;
  // Columns 7, 0, 1 straddle the seam: the centre is column 0, not 3.
  const std::vector<int> seam{1 * w + 7, 1 * w + 0, 1 * w + 1};
  const Cell c = component_centre(seam, h, w);
  EXPECT_EQ(c.row, 1);
  EXPECT_EQ(c.col, 0);
  // Mean row 1.5 rounds half up.
  const Cell up = component_centre({1 * w + 3, 2 * w + 3}, h, w);
  EXPECT_EQ(up.row, 2);
  EXPECT_EQ(up.col, 3);
}

TEST(Components, LargestIsTheFirstAmongEquals) {
  const int h = 2, w = 10;
  const Mask m = mask_of(h, w, {{0, 2}, {0, 3}, {0, 6}, {0, 7}, {1, 9}});
  const Mask big = largest_component(m, h, w);
  EXPECT_EQ(big, mask_of(h, w, {{0, 2}, {0, 3}}));
  EXPECT_EQ(largest_component(Mask(20, 0), h, w), Mask(20, 0));
}

TEST(LandCentroid, CircularMeanNearTheSeamAndNoLand) {
  TerrainRaster r{4, 36, std::vector<std::uint8_t>(4 * 36, OCEAN), {}};
  for (int i = 0; i < 4; ++i) {
    r.terrain[i * 36 + 0] = LAND;
    r.terrain[i * 36 + 35] = MOUNTAIN;
  }
  const LatLon c = land_centroid(r);
  EXPECT_GT(std::abs(c.lon), 179.0);
  EXPECT_NEAR(c.lat, 0.0, 1e-9);

  TerrainRaster sea{4, 36, std::vector<std::uint8_t>(4 * 36, OCEAN), {}};
  sea.terrain[5] = WATER;
  const LatLon none = land_centroid(sea);
  EXPECT_EQ(none.lat, 15);
  EXPECT_EQ(none.lon, 0);
}

// ---------------------------------------------------------------- resampling

std::vector<std::uint8_t> grey_line(std::initializer_list<int> values) {
  std::vector<std::uint8_t> px;
  for (int v : values)
    for (int c = 0; c < 4; ++c) px.push_back(static_cast<std::uint8_t>(c == 3 ? 255 : v));
  return px;
}

std::vector<int> red_channel(const std::vector<std::uint8_t>& rgba) {
  std::vector<int> out;
  for (std::size_t i = 0; i < rgba.size(); i += 4) out.push_back(rgba[i]);
  return out;
}

TEST(Resample, ShrinkingAveragesExactPixelAreas) {
  const AxisTaps taps = axis_taps(5, 2);
  EXPECT_EQ(taps.denominator, 5u);
  EXPECT_EQ(taps.first, (std::vector<int>{0, 3, 6}));
  EXPECT_EQ(taps.index, (std::vector<int>{0, 1, 2, 2, 3, 4}));
  EXPECT_EQ(taps.weight, (std::vector<std::uint64_t>{2, 2, 1, 1, 2, 2}));

  // (0, 90, 255) onto two pixels: (0*2 + 90)/3 = 30 and (90 + 255*2)/3 = 200.
  const auto three = grey_line({0, 90, 255});
  EXPECT_EQ(red_channel(resample_rgba({3, 1, three.data()}, 2, 1)), (std::vector<int>{30, 200}));
  // An exact half rounds up, the same in every build.
  const auto two = grey_line({0, 1});
  EXPECT_EQ(red_channel(resample_rgba({2, 1, two.data()}, 1, 1)), (std::vector<int>{1}));
}

TEST(Resample, EnlargingInterpolatesBetweenPixelCentres) {
  const auto two = grey_line({0, 200});
  EXPECT_EQ(red_channel(resample_rgba({2, 1, two.data()}, 4, 1)), (std::vector<int>{0, 50, 150, 200}));
  // Vertically too: a 1 x 2 column stretched to 1 x 4.
  EXPECT_EQ(red_channel(resample_rgba({1, 2, two.data()}, 1, 4)), (std::vector<int>{0, 50, 150, 200}));
}

// Large enlargements need 64-bit sums; they must agree with the 32-bit ones.
TEST(Resample, WideSumsAgreeWithNarrowOnes) {
  const auto row_px = grey_line({0, 200});
  std::vector<std::uint8_t> square = row_px;
  square.insert(square.end(), row_px.begin(), row_px.end());  // two equal rows
  RowResampler wide({2, 2, square.data()}, 2100, 2100);      // 4200 * 4200 > 2^32 / 256
  RowResampler narrow({2, 1, row_px.data()}, 2100, 1);
  std::vector<std::uint8_t> a(2100 * 4), b(2100 * 4);
  narrow.row(0, b.data());
  for (int y : {0, 1049, 2099}) {
    wide.row(y, a.data());
    ASSERT_EQ(a, b) << y;
  }
  EXPECT_EQ(b[4 * 1049], 100);  // the middle of the ramp
}

TEST(Resample, SameSizeIsIdentityAndFlatStaysFlat) {
  std::vector<std::uint8_t> px(7 * 5 * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 37 % 251);
  EXPECT_EQ(resample_rgba({7, 5, px.data()}, 7, 5), px);

  std::vector<std::uint8_t> flat(13 * 11 * 4);
  for (std::size_t i = 0; i < flat.size(); i += 4) {
    flat[i] = 12;
    flat[i + 1] = 200;
    flat[i + 2] = 77;
    flat[i + 3] = 255;
  }
  for (auto [ow, oh] : std::vector<std::pair<int, int>>{{4, 3}, {29, 31}, {13, 2}, {1, 40}}) {
    const auto out = resample_rgba({13, 11, flat.data()}, ow, oh);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(ow) * oh * 4);
    for (std::size_t i = 0; i < out.size(); i += 4) {
      ASSERT_EQ(out[i], 12);
      ASSERT_EQ(out[i + 1], 200);
      ASSERT_EQ(out[i + 2], 77);
      ASSERT_EQ(out[i + 3], 255);
    }
  }
  EXPECT_EQ(resample_rgba({0, 0, nullptr}, 2, 2), std::vector<std::uint8_t>(16, 0));
}

// ---------------------------------------------------------------- raster from a picture

struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb kSea{40, 80, 220}, kLand{150, 150, 110}, kForest{40, 150, 60}, kMountain{170, 100, 50},
    kCity{200, 200, 200}, kWater{60, 200, 210}, kRoad{160, 20, 30}, kPoi{240, 220, 60},
    kThreat{180, 40, 180}, kRed{200, 60, 50};

// An RGBA picture, row 0 at the top, painted in rectangles.
struct Picture {
  int width, height;
  std::vector<std::uint8_t> rgba;

  Picture(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 255) {}
  void paint(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
      }
  }
  RgbaImage image() const { return {width, height, rgba.data()}; }
};

// Three rows of four blocks; the top row of the picture is the north.
const Rgb kBlocks[3][4] = {
    {kSea, kForest, kMountain, kWater},
    {kLand, kLand, kPoi, kThreat},
    {kRoad, kLand, kLand, kSea},
};

Picture block_picture(int scale) {
  Picture p(4 * scale, 3 * scale);
  for (int by = 0; by < 3; ++by)
    for (int bx = 0; bx < 4; ++bx)
      p.paint(bx * scale, by * scale, (bx + 1) * scale, (by + 1) * scale, kBlocks[by][bx]);
  // A grey dot of 2 x 2 pixels per 10 x 10 (4 %) and a red border line one
  // pixel wide (10 %) inside the middle-left land block; 3 % of red in the
  // bottom-left-but-one block is not enough for a hint.
  const int s = scale / 10;
  p.paint(0 * scale + 4 * s, 1 * scale + 4 * s, 0 * scale + 6 * s, 1 * scale + 6 * s, kCity);
  p.paint(1 * scale + 5 * s, 1 * scale, 1 * scale + 6 * s, 2 * scale, kRed);
  p.paint(1 * scale, 2 * scale, 1 * scale + 3 * s, 2 * scale + s, kRed);
  return p;
}

// Rows 3..5 and columns 4..7 of a 12 x 16 raster.
const Json kBlockSpan = span(0.25, 0.25, 0.375, 0.375);

void expect_blocks(const TerrainRaster& r, const std::string& label) {
  ASSERT_EQ(r.h, 12);
  ASSERT_EQ(r.w, 16);
  ASSERT_EQ(r.terrain.size(), 12u * 16u);
  ASSERT_EQ(r.borderHint.size(), 12u * 16u);
  const Terrain expected[3][4] = {
      {OCEAN, VEGETATION, MOUNTAIN, WATER},
      {CITY, LAND, POI, THREAT},
      {ROAD, LAND, LAND, OCEAN},
  };
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 16; ++j) {
      const std::size_t cell = static_cast<std::size_t>(i) * 16 + j;
      const bool in_window = i >= 3 && i < 6 && j >= 4 && j < 8;
      const Terrain want = in_window ? expected[5 - i][j - 4] : OCEAN;
      EXPECT_EQ(r.terrain[cell], want) << label << " cell " << i << "," << j;
      // The red line, and the brown mountain block: mountain browns pass the
      // red-line test too, which costs nothing since mountains already cost
      // more than a border.
      const bool hinted = (i == 4 && j == 5) || (i == 5 && j == 6);
      EXPECT_EQ(r.borderHint[cell], hinted ? 1 : 0) << label << " hint " << i << "," << j;
    }
  }
}

TEST(RasterFromImage, BlocksLandInTheirWindowCells) {
  const Picture exact = block_picture(10);  // 40 x 30, read at 10 pixels per cell
  expect_blocks(raster_from_image(exact.image(), kBlockSpan, 12, 16), "40x30");
  const Picture large = block_picture(20);  // 80 x 60, averaged 2 x 2
  expect_blocks(raster_from_image(large.image(), kBlockSpan, 12, 16), "80x60");
}

TEST(RasterFromImage, WholeSphereSqueezesThePictureAndEmptyWindowsStaySea) {
  Picture p(40, 20);
  p.paint(0, 0, 40, 10, kLand);    // north half
  p.paint(0, 10, 40, 20, kSea);    // south half
  p.paint(0, 0, 10, 10, kForest);  // north-west quarter
  const TerrainRaster whole = raster_from_image(p.image(), span(1.2, 1.2, 0.5, 0.5), 6, 8);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 8; ++j) {
      const Terrain want = i < 3 ? OCEAN : j < 2 ? VEGETATION : LAND;
      EXPECT_EQ(whole.terrain[i * 8 + j], want) << i << "," << j;
    }

  const TerrainRaster empty = raster_from_image(p.image(), span(0, 0, 0.5, 0.5), 6, 8);
  EXPECT_EQ(empty.terrain, std::vector<std::uint8_t>(48, OCEAN));
  EXPECT_EQ(empty.borderHint, std::vector<std::uint8_t>(48, 0));
  const TerrainRaster no_pixels = raster_from_image({0, 0, nullptr}, span(1.2, 1.2, 0.5, 0.5), 6, 8);
  EXPECT_EQ(no_pixels.terrain, std::vector<std::uint8_t>(48, OCEAN));
}

TEST(RasterFromImage, SupersamplingStaysWithinTheCaps) {
  EXPECT_EQ(supersampling(135, 162), 10);
  EXPECT_EQ(supersampling(360, 720), 4);   // 2880 pixels wide
  EXPECT_EQ(supersampling(720, 1440), 2);
  EXPECT_EQ(supersampling(1, 4000), 1);
  EXPECT_EQ(supersampling(0, 0), 1);
}

}  // namespace
}  // namespace vesko::surface
