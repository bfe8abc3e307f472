// Reading pictures back and comparing their ink: where a PNG is dark, whether each ink pixel of
// one picture has ink of the other near it, and the box that holds the ink.
#pragma once

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace lablet::testing {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> grey;  // row by row; 255 is white
  uint8_t At(int x, int y) const {
    return x < 0 || y < 0 || x >= width || y >= height ? 255
                                                       : grey[static_cast<size_t>(y) * width + x];
  }
  bool Dark(int x, int y) const { return At(x, y) < 128; }
};

// Any PNG, as grey; an empty picture when it cannot be read.
inline Picture ReadPicture(const std::string& path) {
  Picture picture;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) {
    png_image_free(&image);
    return picture;
  }
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.grey = std::move(grey);
  return picture;
}

// The share of a's ink pixels that have an ink pixel of b within `reach` pixels either way.
inline double InkCovered(const Picture& a, const Picture& b, int reach) {
  long ink = 0, near = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (!a.Dark(x, y)) continue;
      ++ink;
      bool found = false;
      for (int dy = -reach; dy <= reach && !found; ++dy)
        for (int dx = -reach; dx <= reach && !found; ++dx) found = b.Dark(x + dx, y + dy);
      near += found;
    }
  return ink == 0 ? 1.0 : static_cast<double>(near) / ink;
}

struct InkBox {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; right < left when blank
};

inline InkBox BoxOfInk(const Picture& p) {
  InkBox box{p.width, p.height, -1, -1};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.Dark(x, y)) {
        box.left = std::min(box.left, x), box.right = std::max(box.right, x);
        box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
      }
  return box;
}

inline long DarkPixels(const Picture& p) {
  return std::count_if(p.grey.begin(), p.grey.end(), [](uint8_t g) { return g < 128; });
}

}  // namespace lablet::testing
