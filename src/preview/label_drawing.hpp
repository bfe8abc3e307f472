// Draws the labels of an interpreted stream with cairo: PNG pictures at a chosen resolution and
// PDF documents whose dots stay vector circles, both at true scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "preview/escp_interpreter.hpp"

namespace lablet {

constexpr int MinPreviewDpi = 10;
constexpr int MaxPreviewDpi = 1200;

// The size in pixels of a page at dpi dots per inch.
int PagePixels(int32_t units, int dpi);

// One page as a PNG file image. False with a reason when cairo cannot make or encode it.
bool EncodeLabelPng(const PrintedStream& stream, const LabelLayout& layout, size_t page, int dpi,
                    std::vector<uint8_t>& png, std::string& error);
bool WriteLabelPng(const PrintedStream& stream, const LabelLayout& layout, size_t page, int dpi,
                   const std::string& path, std::string& error);

// Pages first .. first + count - 1 as one PDF document, one page per label.
bool WriteLabelsPdf(const PrintedStream& stream, const LabelLayout& layout, size_t first,
                    size_t count, const std::string& path, std::string& error);

}  // namespace lablet
