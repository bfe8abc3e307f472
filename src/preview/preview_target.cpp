/*
 * Turns one printer stream into numbered PNG and PDF pairs in a folder. The stream is interpreted
 * into dots, the dots are cut into labels, the folder is scanned for the highest number in use,
 * and each label is then written under the next one. Success and failure both come back as text,
 * and an empty text means nothing was printed.
 */
#include "preview/preview_target.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "preview/escp_interpreter.hpp"
#include "preview/label_drawing.hpp"

namespace lablet {
namespace {

constexpr int PreviewDpi = 300;

// The number in "label-NNNN.png" or "label-NNNN.pdf", or 0 for any other name.
long LabelNumber(const std::string& name) {
  const std::string prefix = "label-";
  // The 5 is one digit and the four characters of the extension: "label-7.png", 11 characters, is
  // the shortest name that passes.
  if (name.size() < prefix.size() + 5 || name.compare(0, prefix.size(), prefix) != 0) return 0;
  const std::string ext = name.substr(name.size() - 4);
  if (ext != ".png" && ext != ".pdf") return 0;
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  // Nine digits stay within a 32-bit long, so the sum below cannot overflow.
  if (digits.empty() || digits.size() > 9) return 0;
  long number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number;
}

std::string LabelName(long number, const char* ext) {
  char name[32];
  std::snprintf(name, sizeof name, "label-%04ld.%s", number, ext);
  return name;
}

}  // namespace

std::string RenderJobToDir(const std::vector<uint8_t>& stream, const std::string& dir) {
  return RenderCalibratedJobToDir(stream, dir, PrinterOptions{}.line_unit_denominator);
}

std::string RenderCalibratedJobToDir(const std::vector<uint8_t>& stream, const std::string& dir,
                                     int line_unit_denominator) {
  PrinterOptions options;
  options.line_unit_denominator = line_unit_denominator;
  PrintedStream printed = InterpretEscpStream(stream.data(), stream.size(), options);
  // Leaves before the folder is made, so a paper feed does not create it.
  if (printed.dots.empty()) return "";
  const LabelLayout layout = CutIntoLabels(printed);

  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder(dir);
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec))
    return "Preview failed: cannot make the folder " + dir +
           (ec ? ": " + ec.message() : std::string());
  long highest = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    highest = std::max(highest, LabelNumber(it->path().filename().string()));
  if (ec) return "Preview failed: cannot read the folder " + dir + ": " + ec.message();

  std::string first_png, last_png, error;
  for (size_t page = 0; page < layout.pages.size(); ++page) {
    // Gaps are not filled: with 1 and 5 in the folder, two labels become 6 and 7.
    const long number = highest + 1 + static_cast<long>(page);
    const std::string png = (folder / LabelName(number, "png")).string();
    const std::string pdf = (folder / LabelName(number, "pdf")).string();
    // A failure ends the job here, and the labels already written stay in the folder.
    if (!WriteLabelPng(printed, layout, page, PreviewDpi, png, error) ||
        !WriteLabelsPdf(printed, layout, page, 1, pdf, error))
      return "Preview failed: " + error;
    if (page == 0) first_png = png;
    last_png = png;
  }
  if (layout.pages.size() == 1) return "Label written to " + first_png;
  return std::to_string(layout.pages.size()) + " labels written to " + first_png + " .. " +
         fs::path(last_png).filename().string();
}

}  // namespace lablet
