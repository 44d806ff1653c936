#include "vesko/surface/resample.hpp"

#include <algorithm>

namespace vesko::surface {

namespace {

// Output pixel x covers source span [x * in, (x + 1) * in) measured in
// units of 1/out source pixel, and source pixel i covers [i * out, (i + 1) * out):
// the overlaps are whole numbers that add up to `in`.
void box_taps(int in, int out, AxisTaps& taps) {
  const std::int64_t n = in, m = out;
  taps.denominator = static_cast<std::uint64_t>(in);
  for (std::int64_t x = 0; x < m; ++x) {
    const std::int64_t a = x * n, b = (x + 1) * n;
    for (std::int64_t i = a / m; i <= (b - 1) / m; ++i) {
      const std::int64_t lo = std::max(a, i * m), hi = std::min(b, (i + 1) * m);
      if (hi <= lo) continue;
      taps.index.push_back(static_cast<int>(i));
      taps.weight.push_back(static_cast<std::uint64_t>(hi - lo));
    }
    taps.first.push_back(static_cast<int>(taps.index.size()));
  }
}

// Source position of output centre x is ((2x + 1) * in - out) / (2 * out);
// the fraction stays a whole numerator over 2 * out.
void bilinear_taps(int in, int out, AxisTaps& taps) {
  const std::int64_t n = in, d = 2 * static_cast<std::int64_t>(out);
  taps.denominator = static_cast<std::uint64_t>(d);
  auto single = [&](std::int64_t i) {
    taps.index.push_back(static_cast<int>(i));
    taps.weight.push_back(static_cast<std::uint64_t>(d));
  };
  for (std::int64_t x = 0; x < out; ++x) {
    const std::int64_t p = (2 * x + 1) * n - out;
    if (p <= 0) {
      single(0);
    } else if (p / d >= n - 1) {
      single(n - 1);
    } else {
      const std::int64_t i = p / d, f = p % d;
      single(i);
      if (f > 0) {
        taps.weight.back() = static_cast<std::uint64_t>(d - f);
        taps.index.push_back(static_cast<int>(i + 1));
        taps.weight.push_back(static_cast<std::uint64_t>(f));
      }
    }
    taps.first.push_back(static_cast<int>(taps.index.size()));
  }
}

// Adds weight * source bytes into the column sums (or sets them, for the
// first source row). Blocks of a fixed 16 let the compiler use vector
// instructions; the byte source must be declared not to alias the sums.
template <typename Sum>
void accumulate(Sum* __restrict sums, const std::uint8_t* __restrict src, std::size_t n, Sum weight,
                bool first) {
  std::size_t k = 0;
  if (first) {
    for (; k + 16 <= n; k += 16)
      for (std::size_t j = 0; j < 16; ++j) sums[k + j] = weight * src[k + j];
    for (; k < n; ++k) sums[k] = weight * src[k];
  } else {
    for (; k + 16 <= n; k += 16)
      for (std::size_t j = 0; j < 16; ++j) sums[k + j] += weight * src[k + j];
    for (; k < n; ++k) sums[k] += weight * src[k];
  }
}

// round(sum / denominator), halves up, without an integer division per
// byte: a reciprocal gives the quotient to within one, and a multiplication
// settles it exactly.
struct Divider {
  std::int64_t d;
  double inverse;
};
inline std::uint8_t rounded(std::uint32_t sum, std::uint32_t half, const Divider& div) {
  const std::int64_t n = std::int64_t{sum} + half;  // below 2^33: signed conversions are cheap
  std::int64_t q = static_cast<std::int64_t>(static_cast<double>(n) * div.inverse);
  q -= q * div.d > n;
  q += (q + 1) * div.d <= n;
  return static_cast<std::uint8_t>(q);
}
inline std::uint8_t rounded(std::uint64_t sum, std::uint64_t half, std::uint64_t denominator) {
  return static_cast<std::uint8_t>((sum + half) / denominator);
}

}  // namespace

AxisTaps axis_taps(int in, int out) {
  AxisTaps taps;
  taps.first.push_back(0);
  if (in <= 0 || out <= 0) {
    taps.first.resize(static_cast<std::size_t>(std::max(out, 0)) + 1, 0);
    return taps;
  }
  if (out <= in)
    box_taps(in, out, taps);
  else
    bilinear_taps(in, out, taps);
  return taps;
}

RowResampler::RowResampler(const RgbaImage& source, int out_width, int out_height)
    : source_(source), out_width_(std::max(out_width, 0)) {
  // Sizes beyond any real picture would overflow the exact sums: read them
  // as no picture.
  constexpr int kLargest = 1 << 25;
  if (source_.width <= 0 || source_.height <= 0 || !source_.rgba || source_.width > kLargest ||
      source_.height > kLargest || out_width_ > kLargest || out_height > kLargest)
    source_ = {0, 0, nullptr};
  columns_ = axis_taps(source_.width, out_width_);
  rows_ = axis_taps(source_.height, std::max(out_height, 0));
  const std::size_t n = static_cast<std::size_t>(source_.width) * 4;
  // A sum stays below 256 * both denominators, rounding included.
  narrow_ = columns_.denominator * rows_.denominator <= 0xFFFFFFFFu / 256;
  if (narrow_)
    sums32_.assign(n, 0);
  else
    sums64_.assign(n, 0);
}

template <typename Sum>
void RowResampler::row_with(int y, std::uint8_t* out, std::vector<Sum>& column_sums) {
  const std::size_t stride = static_cast<std::size_t>(source_.width) * 4;
  Sum* sums = column_sums.data();
  for (int t = rows_.first[y]; t < rows_.first[y + 1]; ++t) {
    const std::uint8_t* src = source_.rgba + static_cast<std::size_t>(rows_.index[t]) * stride;
    accumulate(sums, src, stride, static_cast<Sum>(rows_.weight[t]), t == rows_.first[y]);
  }
  const Sum whole = static_cast<Sum>(columns_.denominator * rows_.denominator);
  const Sum half = whole / 2;
  const auto denominator = [whole] {
    if constexpr (sizeof(Sum) == 4)
      return Divider{static_cast<std::int64_t>(whole), 1.0 / static_cast<double>(whole)};
    else
      return whole;
  }();
  for (int x = 0; x < out_width_; ++x) {
    Sum sum[4] = {0, 0, 0, 0};
    for (int t = columns_.first[x]; t < columns_.first[x + 1]; ++t) {
      const Sum* col = sums + static_cast<std::size_t>(columns_.index[t]) * 4;
      const Sum wx = static_cast<Sum>(columns_.weight[t]);
      for (int c = 0; c < 4; ++c) sum[c] += wx * col[c];
    }
    // The sums are exact integers, so every build rounds alike.
    for (int c = 0; c < 4; ++c) out[static_cast<std::size_t>(x) * 4 + c] = rounded(sum[c], half, denominator);
  }
}

void RowResampler::row(int y, std::uint8_t* out) {
  const std::size_t out_bytes = static_cast<std::size_t>(out_width_) * 4;
  if (!source_.rgba || y < 0 || y + 1 >= static_cast<int>(rows_.first.size())) {
    std::fill(out, out + out_bytes, std::uint8_t{0});
    return;
  }
  if (narrow_)
    row_with(y, out, sums32_);
  else
    row_with(y, out, sums64_);
}

std::vector<std::uint8_t> resample_rgba(const RgbaImage& source, int out_width, int out_height) {
  out_width = std::max(out_width, 0);
  out_height = std::max(out_height, 0);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(out_width) * out_height * 4, 0);
  RowResampler resampler(source, out_width, out_height);
  for (int y = 0; y < out_height; ++y)
    resampler.row(y, out.data() + static_cast<std::size_t>(y) * out_width * 4);
  return out;
}

}  // namespace vesko::surface
