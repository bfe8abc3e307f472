// lablet-render: draws a printer stream as the labels a 9-pin printer would print.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/runtime/version.hpp"
#include "preview/escp_interpreter.hpp"
#include "preview/label_drawing.hpp"

namespace {

using namespace lablet;

// A printer stream is a few kilobytes a label; anything past this is not one.
constexpr size_t MaxStreamBytes = 64u << 20;

const char* const Usage =
    "usage: lablet-render IN.PRN -o OUT.png|OUT.pdf [--dpi N] [--unit 216|180]\n"
    "  Draws the ESC/P stream IN.PRN (\"-\" for standard input) as a 9-pin printer\n"
    "  prints it, one page per 3-inch label, the first label starting at the first\n"
    "  printed line.\n"
    "  OUT.pdf  one vector page per label\n"
    "  OUT.png  the label at --dpi dots per inch (default 300, 10..1200); several\n"
    "           labels are written as OUT-1.png, OUT-2.png, ...\n"
    "  --unit   the printer's ESC 3 and ESC J step: 1/216 inch (default) or 1/180\n"
    "           inch, for a stream calibrated for a printer with that unit\n"
    "  --help, --version  show this, or the version, and exit\n";

int UsageError(const std::string& message) {
  std::cerr << "lablet-render: " << message << "\n" << Usage;
  return 2;
}

bool ParseNumber(const char* text, int& value) {
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed < 0 || parsed > 100000) return false;
  value = static_cast<int>(parsed);
  return true;
}

bool EndsWith(std::string text, const char* suffix) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t n = std::strlen(suffix);
  return text.size() > n && text.compare(text.size() - n, n, suffix) == 0;
}

bool ReadStream(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (path != "-") {
    file.open(path, std::ios::binary);
    if (!file) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    in = &file;
  }
  char buffer[65536];
  while (*in) {
    in->read(buffer, sizeof buffer);
    bytes.insert(bytes.end(), buffer, buffer + in->gcount());
    if (bytes.size() > MaxStreamBytes) {
      error = path + ": larger than 64 MB, not a label stream";
      return false;
    }
  }
  if (in->bad()) {
    error = path + ": read error";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string in_path, out_path;
  int dpi = 300, unit = 216;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << Usage;
      return 0;
    }
    if (arg == "--version") {
      std::cout << "lablet-render (" << ProgramName << ") " << ProgramVersion << "\n";
      return 0;
    }
    if (arg == "-o" || arg == "--dpi" || arg == "--unit") {
      if (i + 1 >= argc) return UsageError(arg + " needs a value");
      const char* value = argv[++i];
      if (arg == "-o") out_path = value;
      else if (arg == "--dpi" && (!ParseNumber(value, dpi) || dpi < MinPreviewDpi ||
                                  dpi > MaxPreviewDpi))
        return UsageError("--dpi must be a number from 10 to 1200");
      else if (arg == "--unit" && (!ParseNumber(value, unit) || (unit != 216 && unit != 180)))
        return UsageError("--unit must be 216 or 180");
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option " + arg);
    } else if (in_path.empty()) {
      in_path = arg;
    } else {
      return UsageError("more than one input file");
    }
  }
  if (in_path.empty()) return UsageError("no input file");
  if (out_path.empty()) return UsageError("no output file (-o OUT.png or -o OUT.pdf)");
  const bool pdf = EndsWith(out_path, ".pdf");
  if (!pdf && !EndsWith(out_path, ".png"))
    return UsageError("the output file must end in .png or .pdf");

  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadStream(in_path, bytes, error)) {
    std::cerr << "lablet-render: " << error << "\n";
    return 1;
  }
  PrinterOptions options;
  options.line_unit_denominator = unit;
  PrintedStream printed = InterpretEscpStream(bytes.data(), bytes.size(), options);
  const LabelLayout layout = CutIntoLabels(printed);
  if (printed.unknown_codes > 0)
    std::cerr << "lablet-render: " << printed.unknown_codes << " unknown code"
              << (printed.unknown_codes == 1 ? "" : "s") << " skipped\n";

  const size_t pages = layout.pages.size();
  if (pdf) {
    if (!WriteLabelsPdf(printed, layout, 0, pages, out_path, error)) {
      std::cerr << "lablet-render: " << error << "\n";
      return 1;
    }
  } else {
    const std::string stem = out_path.substr(0, out_path.size() - 4);
    const std::string ext = out_path.substr(out_path.size() - 4);
    for (size_t page = 0; page < pages; ++page) {
      const std::string path =
          pages == 1 ? out_path : stem + "-" + std::to_string(page + 1) + ext;
      if (!WriteLabelPng(printed, layout, page, dpi, path, error)) {
        std::cerr << "lablet-render: " << error << "\n";
        return 1;
      }
    }
    if (pages > 1)
      std::cout << pages << " labels written to " << stem << "-1" << ext << " .. " << stem << "-"
                << pages << ext << "\n";
  }
  if (printed.reached_limit) {
    std::cerr << "lablet-render: " << in_path
              << ": the stream is too long; only its first part was rendered\n";
    return 1;
  }
  return 0;
}
