// The pictures of an interpreted stream, at true scale: grey PNG files, and PDF documents whose
// pages are each one image, or, on request, the dots as vector shapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "preview/dot_raster.hpp"
#include "preview/escp_interpreter.hpp"

namespace lablet {

constexpr int MinPreviewDpi = 10;
constexpr int MaxPreviewDpi = 1200;

// One page as a PNG file image. False with a reason when it cannot be made or encoded.
bool EncodeLabelPng(const PrintedStream& stream, const LabelLayout& layout, size_t page, int dpi,
                    std::vector<uint8_t>& png, std::string& error);
bool WriteLabelPng(const PrintedStream& stream, const LabelLayout& layout, size_t page, int dpi,
                   const std::string& path, std::string& error);

// A grey picture as a PNG file image.
bool EncodeGreyPng(const GreyPicture& picture, std::vector<uint8_t>& png, std::string& error);

struct PdfStyle {
  int dpi = 300;        // of each page's image
  bool vector = false;  // the dots as round shapes, runs of touching dots as one stroke
};

// Pages first .. first + count - 1 as one PDF document, one PDF page per page.
bool WriteLabelsPdf(const PrintedStream& stream, const LabelLayout& layout, size_t first,
                    size_t count, const std::string& path, std::string& error,
                    const PdfStyle& style = {});

// Writes bytes to a file whole, or removes what was begun. False with "PATH: reason".
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace lablet
