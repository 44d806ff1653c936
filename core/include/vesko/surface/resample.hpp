#pragma once
// Picture resizing with integer weights only, so the command line and every
// browser read a painted map to the same bytes. Shrinking averages exact pixel
// areas (a box filter with fractional coverage); enlarging interpolates
// bilinearly between pixel centres.
#include <cstdint>
#include <vector>

namespace vesko::surface {

// Decoded picture: width * height RGBA pixels, row by row from the top.
struct RgbaImage {
  int width;
  int height;
  const std::uint8_t* rgba;
};

// One axis of a resize: output position x reads source positions
// index[first[x] .. first[x + 1]) with the matching integer weights, which
// add up to `denominator` for every x.
struct AxisTaps {
  std::vector<int> first;
  std::vector<int> index;
  std::vector<std::uint64_t> weight;
  std::uint64_t denominator = 1;
};

AxisTaps axis_taps(int in, int out);

// Produces the resized picture one row at a time, so a caller that consumes
// rows as they come never holds the whole enlarged picture.
class RowResampler {
 public:
  RowResampler(const RgbaImage& source, int out_width, int out_height);

  // Writes output row y (0 at the top) as out_width RGBA pixels.
  void row(int y, std::uint8_t* out);

 private:
  // 32-bit sums whenever the largest possible sum fits; the results are the
  // same exact integers either way.
  template <typename Sum>
  void row_with(int y, std::uint8_t* out, std::vector<Sum>& column_sums);

  RgbaImage source_;
  int out_width_;
  AxisTaps columns_;
  AxisTaps rows_;
  bool narrow_ = false;
  std::vector<std::uint32_t> sums32_;  // source width * 4
  std::vector<std::uint64_t> sums64_;
};

// The whole resized picture; an empty source (or one more than 2^25 pixels
// on a side) gives transparent black.
std::vector<std::uint8_t> resample_rgba(const RgbaImage& source, int out_width, int out_height);

}  // namespace vesko::surface
