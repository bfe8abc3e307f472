#include "preview/label_drawing.hpp"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace lablet {
namespace {

constexpr double InkRed = 0.08, InkGreen = 0.08, InkBlue = 0.12;  // a well-used black ribbon
constexpr size_t DotsPerFill = 64;  // keeps cairo's path short on a page of many dots
// Dots closer than a quarter pixel (or point) look the same once drawn, and so do dots in one
// 1/2160-inch place: only the first dot of each such cell is drawn, so that a page of
// overprinted dots costs no more than its area.
constexpr double CellsPerDeviceUnit = 4;

// Paints one page onto a target whose user unit has been scaled to pixels or points.
void DrawPage(cairo_t* cr, const PrintedStream& stream, const LabelLayout& layout, size_t page,
              double scale) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  if (page >= layout.pages.size()) return;
  const LabelPage& label = layout.pages[page];
  const double cell_units = std::max(1.0, 1 / (scale * CellsPerDeviceUnit));
  const auto columns = static_cast<size_t>(layout.width_units / cell_units) + 1;
  const auto rows = static_cast<size_t>(label.height_units / cell_units) + 1;
  std::vector<bool> drawn(columns * rows);

  cairo_set_source_rgb(cr, InkRed, InkGreen, InkBlue);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  // Below half a pixel a dot would vanish at low resolutions instead of looking faint.
  const double radius = std::max(0.5, stream.dot_diameter_units / 2.0 * scale);
  const size_t end = std::min(stream.dots.size(), label.first_dot + label.dot_count);
  size_t in_path = 0;
  for (size_t i = label.first_dot; i < end; ++i) {
    const PrintedDot& dot = stream.dots[i];
    const int32_t x = dot.x_units + layout.left_margin_units, y = dot.y_units - label.top_y_units;
    const auto column = static_cast<size_t>(std::max(0, x) / cell_units);
    const auto row = static_cast<size_t>(std::max(0, y) / cell_units);
    if (column < columns && row < rows) {
      if (drawn[row * columns + column]) continue;
      drawn[row * columns + column] = true;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, x * scale, y * scale, radius, 0, 2 * M_PI);
    if (++in_path == DotsPerFill) {
      cairo_fill(cr);
      in_path = 0;
    }
  }
  cairo_fill(cr);
}

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* png = static_cast<std::vector<uint8_t>*>(closure);
  png->insert(png->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

int PagePixels(int32_t units, int dpi) {
  return static_cast<int>((static_cast<int64_t>(units) * dpi + UnitsPerInch / 2) / UnitsPerInch);
}

bool EncodeLabelPng(const PrintedStream& stream, const LabelLayout& layout, size_t page, int dpi,
                    std::vector<uint8_t>& png, std::string& error) {
  png.clear();
  if (dpi < MinPreviewDpi || dpi > MaxPreviewDpi) {
    error = "resolution out of range";
    return false;
  }
  const int width = PagePixels(layout.width_units, dpi);
  const int height =
      PagePixels(page < layout.pages.size() ? layout.pages[page].height_units : LabelPitchUnits, dpi);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  DrawPage(cr, stream, layout, page, static_cast<double>(dpi) / UnitsPerInch);
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status == CAIRO_STATUS_SUCCESS)
    status = cairo_surface_write_to_png_stream(surface, AppendBytes, &png);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    error = cairo_status_to_string(status);
    return false;
  }
  return true;
}

bool WriteLabelPng(const PrintedStream& stream, const LabelLayout& layout, size_t page, int dpi,
                   const std::string& path, std::string& error) {
  std::vector<uint8_t> png;
  if (!EncodeLabelPng(stream, layout, page, dpi, png, error)) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  const int saved_errno = errno;
  if (std::fclose(file) != 0 || !written) {
    error = path + ": " + std::strerror(written ? errno : saved_errno);
    std::remove(path.c_str());
    return false;
  }
  return true;
}

bool WriteLabelsPdf(const PrintedStream& stream, const LabelLayout& layout, size_t first,
                    size_t count, const std::string& path, std::string& error) {
  const double points_per_unit = 72.0 / UnitsPerInch;
  const double height = first < layout.pages.size() ? layout.pages[first].height_units : LabelPitchUnits;
  cairo_surface_t* surface = cairo_pdf_surface_create(
      path.c_str(), layout.width_units * points_per_unit, height * points_per_unit);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "lablet-render");
  for (size_t page = first; page < first + count && page < layout.pages.size(); ++page) {
    // Pages of a stream that changes its form length differ in height.
    cairo_pdf_surface_set_size(surface, layout.width_units * points_per_unit,
                               layout.pages[page].height_units * points_per_unit);
    cairo_t* cr = cairo_create(surface);
    DrawPage(cr, stream, layout, page, points_per_unit);
    cairo_show_page(cr);
    cairo_destroy(cr);
  }
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    error = path + ": " + cairo_status_to_string(status);
    std::remove(path.c_str());
    return false;
  }
  return true;
}

}  // namespace lablet
