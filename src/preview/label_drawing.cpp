#include "preview/label_drawing.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

namespace lablet {
namespace {

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::vector<uint8_t>*>(closure)->insert(
      static_cast<std::vector<uint8_t>*>(closure)->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// The dots of a page as strokes with round caps: dots on one row that touch become one stroke
// from the first to the last, so that a bar or a rule is one shape and not hundreds.
void StrokeDots(cairo_t* cr, const PrintedStream& stream, const LabelLayout& layout,
                const LabelPage& page, double points_per_unit) {
  std::vector<PrintedDot> dots(
      stream.dots.begin() + static_cast<ptrdiff_t>(page.first_dot),
      stream.dots.begin() + static_cast<ptrdiff_t>(page.first_dot + page.dot_count));
  std::sort(dots.begin(), dots.end(), [](const PrintedDot& a, const PrintedDot& b) {
    return a.y_units != b.y_units ? a.y_units < b.y_units : a.x_units < b.x_units;
  });
  const int32_t touching = stream.dot_diameter_units / 2;
  cairo_set_line_width(cr, stream.dot_diameter_units * points_per_unit);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (size_t i = 0; i < dots.size();) {
    size_t j = i;
    while (j + 1 < dots.size() && dots[j + 1].y_units == dots[i].y_units &&
           dots[j + 1].x_units - dots[j].x_units <= touching)
      ++j;
    const double y = (dots[i].y_units - page.top_y_units) * points_per_unit;
    const double x0 = (dots[i].x_units + layout.left_margin_units) * points_per_unit;
    const double x1 = (dots[j].x_units + layout.left_margin_units) * points_per_unit;
    cairo_move_to(cr, x0, y);
    // A stroke of no length with round caps is a round dot.
    cairo_line_to(cr, x1 > x0 ? x1 : x0 + 1e-3, y);
    i = j + 1;
  }
  cairo_stroke(cr);
}

}  // namespace

bool EncodeGreyPng(const GreyPicture& picture, std::vector<uint8_t>& png, std::string& error) {
  png.clear();
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_GRAY;
  // Speed over the last few percent of size: no row filters, a quick compression level.
  image.flags = PNG_IMAGE_FLAG_FAST;
  // Encoded once into room for the largest PNG the picture can make; asking libpng for the size
  // first would encode it twice. The room is not cleared, so only the pages written are touched.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::unique_ptr<uint8_t[]> room(new (std::nothrow) uint8_t[size]);
  if (room == nullptr ||
      !png_image_write_to_memory(&image, room.get(), &size, 0, picture.pixels.data(), 0, nullptr)) {
    error = room == nullptr ? "no memory for the PNG image"
            : image.message[0] ? image.message
                               : "cannot encode the PNG image";
    png_image_free(&image);
    return false;
  }
  png.assign(room.get(), room.get() + size);
  return true;
}

bool EncodeLabelPng(const PrintedStream& stream, const LabelLayout& layout, size_t page, int dpi,
                    std::vector<uint8_t>& png, std::string& error) {
  png.clear();
  if (dpi < MinPreviewDpi || dpi > MaxPreviewDpi) {
    error = "resolution out of range";
    return false;
  }
  GreyPicture picture;
  return RasterizePage(stream, layout, page, dpi, picture, error) &&
         EncodeGreyPng(picture, png, error);
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes,
                    std::string& error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int saved_errno = errno;
  if (std::fclose(file) != 0 || !written) {
    error = path + ": " + std::strerror(written ? errno : saved_errno);
    std::remove(path.c_str());
    return false;
  }
  return true;
}

bool WriteLabelPng(const PrintedStream& stream, const LabelLayout& layout, size_t page, int dpi,
                   const std::string& path, std::string& error) {
  std::vector<uint8_t> png;
  return EncodeLabelPng(stream, layout, page, dpi, png, error) && WriteWholeFile(path, png, error);
}

bool WriteLabelsPdf(const PrintedStream& stream, const LabelLayout& layout, size_t first,
                    size_t count, const std::string& path, std::string& error,
                    const PdfStyle& style) {
  if (style.dpi < MinPreviewDpi || style.dpi > MaxPreviewDpi) {
    error = "resolution out of range";
    return false;
  }
  const double points_per_unit = 72.0 / UnitsPerInch;
  const double width = layout.width_units * points_per_unit;
  // The document is made in memory and written whole, so that a failure leaves no file behind.
  std::vector<uint8_t> pdf;
  const LabelPage blank{0, LabelPitchUnits, 0, 0};
  const LabelPage& first_page = first < layout.pages.size() ? layout.pages[first] : blank;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
      AppendBytes, &pdf, width, first_page.height_units * points_per_unit);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "lablet-render");
  // A build that asks for reproducible files gets its date instead of the time of day.
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    const long long seconds = std::strtoll(epoch, &end, 10);
    std::tm utc{};
    const std::time_t when = static_cast<std::time_t>(seconds);
    char date[32];
    if (*end == '\0' && seconds >= 0 && gmtime_r(&when, &utc) != nullptr &&
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc) > 0)
      cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, date);
  }
  std::string failure;
  for (size_t page = first; page < first + count && page < layout.pages.size() && failure.empty();
       ++page) {
    const LabelPage& label = layout.pages[page];
    cairo_pdf_surface_set_size(surface, width, label.height_units * points_per_unit);
    cairo_t* cr = cairo_create(surface);
    if (style.vector) {
      cairo_set_source_rgb(cr, InkGrey / 255.0, InkGrey / 255.0, InkGrey / 255.0);
      StrokeDots(cr, stream, layout, label, points_per_unit);
    } else {
      GreyPicture picture;
      if (RasterizePage(stream, layout, page, style.dpi, picture, failure)) {
        // A grey image: cairo writes it as one 8-bit DeviceGray image, compressed.
        cairo_surface_t* image =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height);
        cairo_surface_flush(image);
        unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int y = 0; y < picture.height && data != nullptr; ++y) {
          auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
          const uint8_t* grey = &picture.pixels[static_cast<size_t>(y) * picture.width];
          for (int x = 0; x < picture.width; ++x) row[x] = grey[x] * 0x010101u;
        }
        cairo_surface_mark_dirty(image);
        cairo_scale(cr, 72.0 / style.dpi, 72.0 / style.dpi);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint(cr);
        cairo_surface_destroy(image);
      }
    }
    cairo_show_page(cr);
    cairo_destroy(cr);
  }
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (!failure.empty()) {
    error = path + ": " + failure;
    return false;
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    error = path + ": " + cairo_status_to_string(status);
    return false;
  }
  return WriteWholeFile(path, pdf, error);
}

}  // namespace lablet
