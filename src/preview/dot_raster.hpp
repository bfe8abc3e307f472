// Pictures of a page in 8-bit grey: every dot is stamped from anti-aliased round shapes made
// once per picture for a grid of sub-pixel positions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "preview/escp_interpreter.hpp"

namespace lablet {

// A well-used black ribbon on white paper, as grey levels.
constexpr uint8_t PaperGrey = 255;
constexpr uint8_t InkGrey = 22;

// Bounds a page's picture, so that a long form at a high resolution cannot take all memory.
constexpr int64_t MaxPicturePixels = 120'000'000;

struct GreyPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // row by row, PaperGrey where nothing was struck
};

// The size in pixels of a length at dpi dots per inch.
int PagePixels(int32_t units, int dpi);

// Draws one page of the layout. False with a reason when the picture would be too large.
bool RasterizePage(const PrintedStream& stream, const LabelLayout& layout, size_t page, int dpi,
                   GreyPicture& picture, std::string& error);

}  // namespace lablet
