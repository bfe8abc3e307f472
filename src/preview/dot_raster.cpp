#include "preview/dot_raster.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>
#include <cmath>

namespace lablet {
namespace {

// Dot centres are placed to an eighth of a pixel. Coverage is kept as a 4 x 4 grid of sample
// points a pixel, one bit each, so that dots that overlap cover their union, and a place struck
// twice looks as it does struck once.
constexpr int Phases = 8;
constexpr int Grid = 4;

struct DotStamps {
  int reach = 0;  // pixels from a stamp's edge to the pixel that holds the centre
  int size = 0;   // pixels along a side
  std::vector<uint16_t> samples;  // Phases x Phases stamps of size x size
  // Of each stamp's rows, the columns from the first to past the last that the dot touches.
  std::vector<std::pair<uint8_t, uint8_t>> spans;

  size_t Index(int phase_x, int phase_y) const {
    return static_cast<size_t>(phase_y * Phases + phase_x);
  }
};

DotStamps MakeStamps(double radius) {
  DotStamps stamps;
  stamps.reach = static_cast<int>(std::ceil(radius)) + 1;
  stamps.size = 2 * stamps.reach + 1;
  const int area = stamps.size * stamps.size;
  stamps.samples.resize(static_cast<size_t>(Phases * Phases * area));
  const double r2 = radius * radius;
  for (int py = 0; py < Phases; ++py)
    for (int px = 0; px < Phases; ++px) {
      const double cx = stamps.reach + static_cast<double>(px) / Phases;
      const double cy = stamps.reach + static_cast<double>(py) / Phases;
      uint16_t* out = &stamps.samples[static_cast<size_t>((py * Phases + px) * area)];
      for (int j = 0; j < stamps.size; ++j)
        for (int i = 0; i < stamps.size; ++i) {
          uint16_t bits = 0;
          for (int sy = 0; sy < Grid; ++sy)
            for (int sx = 0; sx < Grid; ++sx) {
              const double dx = i + (sx + 0.5) / Grid - cx, dy = j + (sy + 0.5) / Grid - cy;
              if (dx * dx + dy * dy <= r2) bits |= static_cast<uint16_t>(1u << (sy * Grid + sx));
            }
          out[j * stamps.size + i] = bits;
        }
    }
  stamps.spans.resize(static_cast<size_t>(Phases * Phases * stamps.size));
  for (size_t stamp = 0; stamp < static_cast<size_t>(Phases * Phases); ++stamp)
    for (int j = 0; j < stamps.size; ++j) {
      const uint16_t* row =
          &stamps.samples[stamp * static_cast<size_t>(area) + static_cast<size_t>(j * stamps.size)];
      int lo = 0, hi = stamps.size;
      while (lo < hi && row[lo] == 0) ++lo;
      while (hi > lo && row[hi - 1] == 0) --hi;
      stamps.spans[stamp * static_cast<size_t>(stamps.size) + static_cast<size_t>(j)] = {
          static_cast<uint8_t>(lo), static_cast<uint8_t>(hi)};
    }
  return stamps;
}

// The grey of a pixel from the sample points its dots cover.
const std::array<uint8_t, 1 << (Grid * Grid)>& GreyOfSamples() {
  static const auto table = [] {
    std::array<uint8_t, 1 << (Grid * Grid)> grey{};
    constexpr int Points = Grid * Grid;
    for (size_t bits = 0; bits < grey.size(); ++bits) {
      const int n = std::popcount(static_cast<unsigned>(bits));
      grey[bits] =
          static_cast<uint8_t>(PaperGrey - (n * (PaperGrey - InkGrey) + Points / 2) / Points);
    }
    return grey;
  }();
  return table;
}

// A position in pixels: the pixel, and the eighth of it where the centre falls.
void Place(int64_t units, int dpi, int64_t& pixel, int& phase) {
  const int64_t scaled = units * dpi;
  pixel = scaled / UnitsPerInch;
  int64_t rest = scaled % UnitsPerInch;
  if (rest < 0) rest += UnitsPerInch, --pixel;
  phase = static_cast<int>((rest * Phases + UnitsPerInch / 2) / UnitsPerInch);
  if (phase == Phases) phase = 0, ++pixel;
}

}  // namespace

int PagePixels(int32_t units, int dpi) {
  return static_cast<int>((static_cast<int64_t>(units) * dpi + UnitsPerInch / 2) / UnitsPerInch);
}

bool RasterizePage(const PrintedStream& stream, const LabelLayout& layout, size_t page, int dpi,
                   GreyPicture& picture, std::string& error) {
  const LabelPage blank{0, LabelPitchUnits, 0, 0};
  const LabelPage& label = page < layout.pages.size() ? layout.pages[page] : blank;
  picture.width = PagePixels(layout.width_units, dpi);
  picture.height = PagePixels(label.height_units, dpi);
  if (picture.width <= 0 || picture.height <= 0 ||
      static_cast<int64_t>(picture.width) * picture.height > MaxPicturePixels) {
    error = "the page is too large for a picture at " + std::to_string(dpi) + " dpi";
    return false;
  }
  const size_t pixels = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  std::vector<uint16_t> covered(pixels, 0);
  // Below half a pixel a dot would vanish at low resolutions instead of looking faint.
  const double radius = std::max(0.5, stream.dot_diameter_units / 2.0 * dpi / UnitsPerInch);
  const DotStamps stamps = MakeStamps(radius);
  const int64_t width = picture.width, height = picture.height, size = stamps.size;
  const size_t end = std::min(stream.dots.size(), label.first_dot + label.dot_count);
  for (size_t i = label.first_dot; i < end; ++i) {
    const PrintedDot& dot = stream.dots[i];
    int64_t x = 0, y = 0;
    int phase_x = 0, phase_y = 0;
    Place(static_cast<int64_t>(dot.x_units) + layout.left_margin_units, dpi, x, phase_x);
    Place(static_cast<int64_t>(dot.y_units) - label.top_y_units, dpi, y, phase_y);
    x -= stamps.reach;
    y -= stamps.reach;
    if (x >= width || y >= height || x + size <= 0 || y + size <= 0) continue;
    const size_t index = stamps.Index(phase_x, phase_y);
    const uint16_t* stamp = &stamps.samples[index * static_cast<size_t>(size * size)];
    const std::pair<uint8_t, uint8_t>* spans = &stamps.spans[index * static_cast<size_t>(size)];
    const int64_t i0 = std::max<int64_t>(0, -x), i1 = std::min(size, width - x);
    const int64_t j0 = std::max<int64_t>(0, -y), j1 = std::min(size, height - y);
    for (int64_t j = j0; j < j1; ++j) {
      const int64_t lo = std::max<int64_t>(i0, spans[j].first),
                    hi = std::min<int64_t>(i1, spans[j].second);
      if (lo >= hi) continue;
      // From the first sample inside the picture: a stamp that starts left of it must not make
      // a pointer to before the picture's first pixel.
      uint16_t* row = &covered[static_cast<size_t>((y + j) * width + x + lo)];
      const uint16_t* from = stamp + j * size + lo;
      for (int64_t k = 0; k < hi - lo; ++k) row[k] |= from[k];
    }
  }
  // Most of a page is paper: sixteen untouched pixels at a time go straight to white.
  const std::array<uint8_t, 1 << (Grid * Grid)>& grey = GreyOfSamples();
  picture.pixels.resize(pixels);
  size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    uint64_t four[4];
    std::memcpy(four, &covered[i], sizeof four);
    if ((four[0] | four[1] | four[2] | four[3]) == 0) {
      std::memset(&picture.pixels[i], PaperGrey, 16);
      continue;
    }
    for (size_t k = i; k < i + 16; ++k) picture.pixels[k] = grey[covered[k]];
  }
  for (; i < pixels; ++i) picture.pixels[i] = grey[covered[i]];
  return true;
}

}  // namespace lablet
