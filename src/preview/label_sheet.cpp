/*
 * Arranges label pictures in a grid on PDF sheets. A sheet template comes from a built-in name or
 * from "key = value" text, and the text route ends in a geometry check before the template is
 * accepted. Print jobs are then interpreted, cut into labels and appended as PNG images with their
 * true size in millimetres. Writing the PDF walks those labels in order, works out page and cell
 * from each one's index, and scales the picture into its cell. Lengths are millimetres throughout
 * and become points just as they are handed to cairo.
 */
#include "preview/label_sheet.hpp"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "preview/escp_interpreter.hpp"
#include "preview/label_drawing.hpp"

namespace lablet {
namespace {

constexpr double MmPerInch = 25.4;
constexpr double PointsPerMm = 72.0 / MmPerInch;
// Each label is drawn at this resolution before it is scaled into its cell.
constexpr int SheetDpi = 300;
constexpr double LargestPageMm = 2000;
constexpr int MostCells = 100;  // columns, and rows, a sheet may have
constexpr double Slack = 0.01;  // mm that a template's sums may miss by through rounding
// Bounds what ReadSheetTemplate holds in memory when it is pointed at some large file by mistake.
constexpr size_t LargestTemplateBytes = 64 * 1024;

// Carriage returns count as blanks, so a template with CRLF line ends parses like one with plain
// newlines. Text of blanks alone gives an empty string.
std::string Trim(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return "";
  const size_t end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(begin, end - begin + 1));
}

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 7Fh may be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Millimetres(double mm) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f mm", mm);
  return text;
}

// "2.75in", "70mm", "7cm", "198pt", "70": a length in millimetres.
std::optional<double> ParseLength(std::string_view text) {
  const std::string t = Lower(Trim(text));
  double value = 0;
  // from_chars stops at the first character that is no part of the number, and the rest, trimmed,
  // is the unit: "2.75 in" gives 2.75 and "in", so 2.75 * 25.4 = 69.85 mm. Negative lengths pass
  // here; CheckSheetTemplate judges the ranges.
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end == t.data()) return std::nullopt;
  const std::string unit = Trim(std::string_view(end, size_t(t.data() + t.size() - end)));
  double scale = 0;
  if (unit.empty() || unit == "mm") scale = 1;
  else if (unit == "cm") scale = 10;
  else if (unit == "in") scale = MmPerInch;
  else if (unit == "pt") scale = MmPerInch / 72;
  else return std::nullopt;
  // from_chars also accepts "inf" and "nan", which are no lengths.
  if (!std::isfinite(value)) return std::nullopt;
  return value * scale;
}

// "A x B": two lengths.
bool ParsePair(std::string_view text, double& a, double& b) {
  // Splitting at the first x works because no unit contains that letter. The outputs are written
  // after both halves have parsed, so a failure leaves them as they were.
  const size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return false;
  const auto first = ParseLength(text.substr(0, x));
  const auto second = ParseLength(text.substr(x + 1));
  if (!first || !second) return false;
  a = *first;
  b = *second;
  return true;
}

bool ParseCount(std::string_view text, int& count) {
  const std::string t = Trim(text);
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), count);
  // The number must fill the whole text, so "3.5" and "3 up" fail, although count may by then hold
  // the 3. Zero and negative counts pass and are refused by CheckSheetTemplate.
  return ec == std::errc() && end == t.data() + t.size();
}

// The width and height in pixels of a PNG file image, from its header.
bool PngSize(const std::vector<uint8_t>& png, int& width, int& height) {
  // A PNG file starts with an 8-byte signature, then the IHDR chunk's length and type, 4 bytes
  // each, so the width lies at byte 16 and the height at 20, both big-endian. The signature itself
  // is not compared.
  if (png.size() < 24) return false;
  auto word = [&](size_t at) {
    return int(uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 |
               uint32_t(png[at + 3]));
  };
  width = word(16);
  height = word(20);
  return width > 0 && height > 0;
}

// The read position cairo's callback carries from call to call. It borrows the bytes, which must
// outlive the decoding.
struct PngReader {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
};

cairo_status_t ReadPng(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<PngReader*>(closure);
  // `at` stays within the size, so the subtraction cannot wrap. A request for more than is left
  // fails whole, without a partial copy.
  if (reader->bytes->size() - reader->at < length) return CAIRO_STATUS_READ_ERROR;
  std::copy_n(reader->bytes->data() + reader->at, length, data);
  reader->at += length;
  return CAIRO_STATUS_SUCCESS;
}

// The label's ink as an alpha mask: one byte a pixel where the picture has three, so that the
// sheets' PDF holds a third of the data, and the paper stays the paper's own colour.
cairo_surface_t* InkMask(cairo_surface_t* picture, double& red, double& green, double& blue) {
  const int width = cairo_image_surface_get_width(picture);
  const int height = cairo_image_surface_get_height(picture);
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  // The failed surface is returned as it is: the caller reads its status and destroys it in either
  // case.
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) return mask;
  // cairo requires a flush before its pixels are touched directly, and the mark_dirty below after
  // they were changed.
  cairo_surface_flush(picture);
  cairo_surface_flush(mask);
  const unsigned char* in = cairo_image_surface_get_data(picture);
  unsigned char* out = cairo_image_surface_get_data(mask);
  const int in_stride = cairo_image_surface_get_stride(picture);
  // Rows are stepped by stride, not by width, because cairo may pad the end of each row.
  const int out_stride = cairo_image_surface_get_stride(mask);
  // The darkest pixel is the ink's colour; every pixel is that ink at some coverage.
  uint32_t darkest = 0xFFFFFFFF;
  // One above the highest level, so the first pixel always replaces it.
  int darkest_level = 256;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(in + y * in_stride);
    for (int x = 0; x < width; ++x) {
      // The green byte stands for the grey level, since a grey picture has three equal channels.
      // White, 255, becomes alpha 0 and leaves the paper bare; level 55 becomes alpha 200.
      const int level = int(row[x] >> 8 & 0xFF);
      if (level < darkest_level) darkest_level = level, darkest = row[x];
      out[y * out_stride + x] = static_cast<unsigned char>(255 - level);
    }
  }
  red = (darkest >> 16 & 0xFF) / 255.0;
  green = (darkest >> 8 & 0xFF) / 255.0;
  blue = (darkest & 0xFF) / 255.0;
  cairo_surface_mark_dirty(mask);
  return mask;
}

// Draws one label into its cell, as large as the cell allows and centred in it.
cairo_status_t DrawLabel(cairo_t* cr, const SheetTemplate& sheet, const SheetCell& cell,
                         const SheetLabel& label) {
  PngReader reader{&label.Png};
  cairo_surface_t* picture = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
  cairo_status_t status = cairo_surface_status(picture);
  if (status == CAIRO_STATUS_SUCCESS) {
    double red = 0, green = 0, blue = 0;
    cairo_surface_t* mask = InkMask(picture, red, green, blue);
    status = cairo_surface_status(mask);
    if (status == CAIRO_STATUS_SUCCESS) {
      // The smaller ratio keeps the proportions and fits both sides; it may also enlarge. A 100 x
      // 50 mm label in a 70 x 52 mm cell takes min(0.7, 1.04) = 0.7, becomes 70 x 35 mm and starts
      // 8.5 mm below the cell's top.
      const double scale =
          std::min(sheet.LabelWidth / label.Width, sheet.LabelHeight / label.Height);
      const double width = label.Width * scale, height = label.Height * scale;
      const double left = cell.Left + (sheet.LabelWidth - width) / 2;
      const double top = cell.Top + (sheet.LabelHeight - height) / 2;
      // Without save and restore the translation and scale would add up from label to label on the
      // page.
      cairo_save(cr);
      cairo_translate(cr, left * PointsPerMm, top * PointsPerMm);
      // From here one unit is one pixel of the mask. The scale comes after the translation, whose
      // offsets are in points.
      cairo_scale(cr, width * PointsPerMm / cairo_image_surface_get_width(mask),
                  height * PointsPerMm / cairo_image_surface_get_height(mask));
      cairo_set_source_rgb(cr, red, green, blue);
      cairo_mask_surface(cr, mask, 0, 0);
      cairo_restore(cr);
      // A cairo context keeps its first error, so this one check covers the drawing calls above.
      status = cairo_status(cr);
    }
    cairo_surface_destroy(mask);
  }
  cairo_surface_destroy(picture);
  return status;
}

}  // namespace

bool BuiltInSheetTemplate(std::string_view name, SheetTemplate& sheet) {
  // Across, 0.125 + 3 * 2.75 + 0.125 fills the 8.5 inches. Names match exactly, case included, and
  // an unknown one leaves the sheet untouched.
  if (name == "letter-9") {
    // 3.5-inch diskette labels: the labels of a row touch, the rows stand 1/4 inch apart.
    sheet = {"letter-9", 8.5 * MmPerInch, 11 * MmPerInch, 2.75 * MmPerInch, 2.75 * MmPerInch,
             3, 3, 2.75 * MmPerInch, 3 * MmPerInch, 0.125 * MmPerInch, 0.5 * MmPerInch};
    return true;
  }
  if (name == "a4-10") {
    // Two columns 10 mm apart, the rows touching, the whole centred on the page.
    sheet = {"a4-10", 210, 297, 70, 52, 2, 5, 80, 52, 30, 18.5};
    return true;
  }
  return false;
}

const char* BuiltInSheetTemplateNames() { return "letter-9, a4-10"; }

bool ParseSheetTemplate(std::string_view text, SheetTemplate& sheet, std::string& error) {
  sheet = SheetTemplate{};
  bool have_pitch = false, have_margins = false;
  std::vector<std::string> seen;
  int number = 0;
  size_t at = 0;
  while (at <= text.size()) {
    // A last line without a newline makes find return npos, which min turns into the text's end;
    // `at` then passes the size and the loop stops.
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // Blank and comment lines are counted too, so the number in a message is the line's place in
    // the file.
    ++number;
    line = line.substr(0, line.find('#'));
    if (Trim(line).empty()) continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      error = where + "\"key = value\" expected";
      return false;
    }
    const std::string key = Lower(Trim(line.substr(0, equals)));
    const std::string value = Trim(line.substr(equals + 1));
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
      error = where + key + " is given twice";
      return false;
    }
    // The list serves twice: to refuse a repeated key, and after the loop to find required keys
    // that were not given.
    seen.push_back(key);
    bool ok = true;
    if (key == "page") {
      const std::string named = Lower(value);
      if (named == "letter") sheet.PageWidth = 8.5 * MmPerInch, sheet.PageHeight = 11 * MmPerInch;
      else if (named == "legal") sheet.PageWidth = 8.5 * MmPerInch, sheet.PageHeight = 14 * MmPerInch;
      else if (named == "a4") sheet.PageWidth = 210, sheet.PageHeight = 297;
      else ok = ParsePair(value, sheet.PageWidth, sheet.PageHeight);
    } else if (key == "label") {
      ok = ParsePair(value, sheet.LabelWidth, sheet.LabelHeight);
    } else if (key == "columns") {
      ok = ParseCount(value, sheet.Columns);
    } else if (key == "rows") {
      ok = ParseCount(value, sheet.Rows);
    } else if (key == "pitch") {
      ok = have_pitch = ParsePair(value, sheet.PitchX, sheet.PitchY);
    } else if (key == "margins") {
      ok = have_margins = ParsePair(value, sheet.MarginLeft, sheet.MarginTop);
    } else {
      error = where + "unknown key \"" + key + "\" (page, label, columns, rows, pitch, margins)";
      return false;
    }
    if (!ok) {
      error = where + "cannot read the " + key + " \"" + value + "\"";
      return false;
    }
  }
  for (const char* key : {"page", "label", "columns", "rows"}) {
    if (std::find(seen.begin(), seen.end(), key) == seen.end()) {
      error = std::string("the template gives no ") + key;
      return false;
    }
  }
  // Without a pitch the labels touch. This must come before the margins, which are computed from
  // the pitch.
  if (!have_pitch) sheet.PitchX = sheet.LabelWidth, sheet.PitchY = sheet.LabelHeight;
  // Without margins the grid is centred: on A4 with two 70 mm labels at a pitch of 80, (210 - 80 -
  // 70) / 2 = 30 mm. Counts below 1 are skipped here and refused by the check that follows.
  if (!have_margins && sheet.Columns > 0 && sheet.Rows > 0) {
    sheet.MarginLeft = (sheet.PageWidth - (sheet.Columns - 1) * sheet.PitchX - sheet.LabelWidth) / 2;
    sheet.MarginTop = (sheet.PageHeight - (sheet.Rows - 1) * sheet.PitchY - sheet.LabelHeight) / 2;
  }
  return CheckSheetTemplate(sheet, error);
}

bool ReadSheetTemplate(const std::string& path, SheetTemplate& sheet, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::string text;
  char buffer[4096];
  // The last, short read sets the stream's fail state but still delivers bytes, so gcount decides
  // whether there is a piece to keep.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, size_t(in.gcount()));
    if (text.size() > LargestTemplateBytes) {
      error = path + ": larger than 64 KB, not a sheet template";
      return false;
    }
  }
  if (!ParseSheetTemplate(text, sheet, error)) {
    error = path + ": " + error;
    return false;
  }
  // Set after parsing, because ParseSheetTemplate starts by resetting the whole template.
  sheet.Name = path;
  return true;
}

bool CheckSheetTemplate(const SheetTemplate& sheet, std::string& error) {
  auto fail = [&](const std::string& why) {
    error = why;
    return false;
  };
  // Written as a negated "greater than" so that a NaN fails as well.
  if (!(sheet.PageWidth > 0 && sheet.PageHeight > 0 && sheet.PageWidth <= LargestPageMm &&
        sheet.PageHeight <= LargestPageMm))
    return fail("the page must be larger than 0 and at most 2 m a side");
  if (!(sheet.LabelWidth > 0 && sheet.LabelHeight > 0))
    return fail("the label must be larger than 0");
  if (sheet.Columns < 1 || sheet.Rows < 1 || sheet.Columns > MostCells || sheet.Rows > MostCells)
    return fail("columns and rows must be 1 to 100");
  if ((sheet.Columns > 1 && sheet.PitchX + Slack < sheet.LabelWidth) ||
      (sheet.Rows > 1 && sheet.PitchY + Slack < sheet.LabelHeight))
    return fail("the pitch is smaller than the label: the labels would overlap");
  // The last label counts with its own size and not a full pitch, so no gap is needed after it.
  // This runs before the margin tests, so a grid too large for the page is reported by its size
  // and not by the negative margin that centring gave it.
  const double across = (sheet.Columns - 1) * sheet.PitchX + sheet.LabelWidth;
  const double down = (sheet.Rows - 1) * sheet.PitchY + sheet.LabelHeight;
  if (across > sheet.PageWidth + Slack)
    return fail("the labels need " + Millimetres(across) + " across a page " +
                Millimetres(sheet.PageWidth) + " wide");
  if (down > sheet.PageHeight + Slack)
    return fail("the labels need " + Millimetres(down) + " down a page " +
                Millimetres(sheet.PageHeight) + " high");
  if (!(sheet.MarginLeft >= -Slack && sheet.MarginTop >= -Slack))
    return fail("a margin is less than 0");
  // A grid that fits the page can still be pushed over its edge by the margins given.
  const double right = sheet.MarginLeft + (sheet.Columns - 1) * sheet.PitchX + sheet.LabelWidth;
  const double bottom = sheet.MarginTop + (sheet.Rows - 1) * sheet.PitchY + sheet.LabelHeight;
  if (right > sheet.PageWidth + Slack)
    return fail("the labels reach " + Millimetres(right) + " across a page " +
                Millimetres(sheet.PageWidth) + " wide");
  if (bottom > sheet.PageHeight + Slack)
    return fail("the labels reach " + Millimetres(bottom) + " down a page " +
                Millimetres(sheet.PageHeight) + " high");
  return true;
}

SheetCell CellOfLabel(const SheetTemplate& sheet, const SheetPlacement& placement, size_t label) {
  // Columns and Rows must be at least 1, or the divisions below divide by zero; CheckSheetTemplate
  // ensures that for parsed templates.
  const size_t per_page = size_t(sheet.Columns) * size_t(sheet.Rows);
  // Start skips cells at the beginning, and cells fill row by row from the left, counted from 0.
  // On a 3 x 3 sheet with Start 7, label 4 has index 11: page 1, row 0, column 2.
  const size_t index = placement.Start + label;
  SheetCell cell;
  cell.Page = index / per_page;
  const size_t within = index % per_page;
  cell.Row = int(within / size_t(sheet.Columns));
  cell.Column = int(within % size_t(sheet.Columns));
  cell.Left = sheet.MarginLeft + cell.Column * sheet.PitchX + placement.OffsetX;
  cell.Top = sheet.MarginTop + cell.Row * sheet.PitchY + placement.OffsetY;
  return cell;
}

bool AddJobToSheet(LabelSheet& sheet, const std::vector<uint8_t>& stream, int line_unit_denominator,
                   size_t& added, std::string& error) {
  added = 0;
  PrinterOptions options;
  options.line_unit_denominator = line_unit_denominator;
  PrintedStream printed = InterpretEscpStream(stream.data(), stream.size(), options);
  // A job that prints no dots is a success that adds no label.
  if (printed.dots.empty()) return true;
  const LabelLayout layout = CutIntoLabels(printed);
  for (size_t page = 0; page < layout.pages.size(); ++page) {
    SheetLabel label;
    int width = 0, height = 0;
    // A failure here keeps the labels already appended, and `added` tells the caller how many
    // there are.
    if (!EncodeLabelPng(printed, layout, page, SheetDpi, label.Png, error)) return false;
    if (!PngSize(label.Png, width, height)) {
      error = "the label's picture has no size";
      return false;
    }
    // Pixels back to millimetres at the drawing resolution: 825 pixels are 825 * 25.4 / 300 =
    // 69.85 mm.
    label.Width = width * MmPerInch / SheetDpi;
    label.Height = height * MmPerInch / SheetDpi;
    sheet.Labels.push_back(std::move(label));
    ++added;
  }
  return true;
}

size_t SheetPageCount(const LabelSheet& sheet) {
  // Without this test size() - 1 would wrap around. Pages left empty by a large Start are included
  // in the count.
  if (sheet.Labels.empty()) return 0;
  return CellOfLabel(sheet.Template, sheet.Placement, sheet.Labels.size() - 1).Page + 1;
}

bool WriteSheetPdf(const LabelSheet& sheet, const std::string& path, std::string& error) {
  if (sheet.Labels.empty()) {
    error = "no label to place on a sheet";
    return false;
  }
  // The document grows under a temporary name and takes its real one when complete, so a failure
  // leaves an earlier file at path as it was.
  const std::string part = path + ".part";
  cairo_surface_t* surface = cairo_pdf_surface_create(
      part.c_str(), sheet.Template.PageWidth * PointsPerMm, sheet.Template.PageHeight * PointsPerMm);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "lablet");
  cairo_status_t status = cairo_surface_status(surface);
  const size_t pages = SheetPageCount(sheet);
  // Carried over from page to page: cell pages rise with the label index, so each page resumes
  // where the one before stopped.
  size_t next = 0;
  for (size_t page = 0; page < pages && status == CAIRO_STATUS_SUCCESS; ++page) {
    cairo_t* cr = cairo_create(surface);
    for (; next < sheet.Labels.size() && status == CAIRO_STATUS_SUCCESS; ++next) {
      const SheetCell cell = CellOfLabel(sheet.Template, sheet.Placement, next);
      // The break skips the increment, so this label is tried again on the next page.
      if (cell.Page != page) break;
      status = DrawLabel(cr, sheet.Template, cell, sheet.Labels[next]);
    }
    cairo_show_page(cr);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_status(cr);
    cairo_destroy(cr);
  }
  cairo_surface_finish(surface);
  // Read after the finish, which writes the rest of the document, so that a late write error is
  // seen, and before the destroy. An earlier error is kept.
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    error = path + ": " + cairo_status_to_string(status);
    std::remove(part.c_str());
    return false;
  }
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    // The message is built before the remove, which may change errno.
    error = path + ": " + std::strerror(errno);
    std::remove(part.c_str());
    return false;
  }
  return true;
}

}  // namespace lablet
