// lablet-render: draws a printer stream as the pages a dot-matrix printer would print.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/runtime/version.hpp"
#include "preview/escp_interpreter.hpp"
#include "preview/label_drawing.hpp"
#include "preview/render_report.hpp"

namespace {

using namespace lablet;

// A printer stream is a few kilobytes a label; anything past this is not one.
constexpr size_t MaxStreamBytes = 64u << 20;

// Goes to standard output for --help, and to standard error after a mistake in the command line.
const char* const Usage =
    "usage: lablet-render IN.PRN -o OUT.png|OUT.pdf [OPTION]...\n"
    "  Draws the ESC/P stream IN.PRN (\"-\" for standard input) as a dot-matrix\n"
    "  printer prints it, one picture per page.\n"
    "  OUT.png          each page at --dpi; several pages are OUT-1.png, OUT-2.png...\n"
    "  OUT.pdf          one PDF page per page, each an image at --dpi\n"
    "  --dpi N          the resolution, 10..1200 dots per inch (default 300)\n"
    "  --vector         PDF: the dots as round vector shapes instead of an image\n"
    "  --printer-class 9pin|24pin\n"
    "                   the printer (default 9pin, Lablet's; a stream that uses\n"
    "                   24-pin commands is then printed on a 24-pin printer)\n"
    "  --page-length L  the form length, such as 11in, 12in or 297mm (default:\n"
    "                   3-inch labels, the first at the first printed line);\n"
    "                   ESC C in the stream sets its own\n"
    "  --carriage 8|13.6  the width of the printed line in inches (default 8)\n"
    "  --unit 216|180   a 9-pin printer's ESC 3 and ESC J step: 1/216 inch\n"
    "                   (default) or 1/180, for a stream calibrated for one\n"
    "  --verbose        list every code the picture does not follow, by name\n"
    "  --help, --version  show this, or the version, and exit\n";

// Returns 2 so that a caller can report and leave in one statement; a failed read or write ends
// with 1 instead.
int UsageError(const std::string& message) {
  std::cerr << "lablet-render: " << message << "\n" << Usage;
  return 2;
}

// The whole text must be a decimal number from 0 to 100000, so "300x" and "-1" fail. The upper
// bound makes the cast to int exact, and value is left alone on failure.
bool ParseNumber(const char* text, int& value) {
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed < 0 || parsed > 100000) return false;
  value = static_cast<int>(parsed);
  return true;
}

// "11in", "12.5in", "297mm", "29.7cm": a length from 1 to 22 inches, in our units.
bool ParseLength(const std::string& text, int32_t& units) {
  char* end = nullptr;
  errno = 0;
  const double number = std::strtod(text.c_str(), &end);
  // strtod also reads "inf" and "nan", which are no lengths.
  if (errno != 0 || end == text.c_str() || !std::isfinite(number)) return false;
  // Whatever follows the number must be the unit exactly: "11 in" fails because of its space, and
  // a bare "11" because its unit is empty.
  const std::string unit = end;
  double inches = 0;
  if (unit == "in") inches = number;
  else if (unit == "mm") inches = number / 25.4;
  else if (unit == "cm") inches = number / 2.54;
  else return false;
  // The small tolerance keeps a rounding error in the mm or cm division from refusing a length
  // right at a limit, such as 558.8mm for 22 inches.
  if (inches < 1 - 1e-9 || inches > 22 + 1e-9) return false;
  units = static_cast<int32_t>(std::lround(inches * UnitsPerInch));
  return true;
}

// Compares in lower case on its own copy of the text, so suffix must be given in lower case. The
// text must be longer than the suffix: "OUT.PDF" ends with ".pdf", but a file named just ".pdf"
// does not count.
bool EndsWith(std::string text, const char* suffix) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t n = std::strlen(suffix);
  return text.size() > n && text.compare(text.size() - n, n, suffix) == 0;
}

bool ReadStream(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::ifstream file;
  // One pointer lets the loop below serve standard input and a file alike.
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
    // The last read usually comes up short and sets the fail state, yet gcount still tells how
    // many bytes arrived. They are added before the loop tests the stream again, or the end of the
    // file would be lost.
    bytes.insert(bytes.end(), buffer, buffer + in->gcount());
    // Tested after each block, so that endless standard input is stopped at most one buffer past
    // the limit.
    if (bytes.size() > MaxStreamBytes) {
      error = path + ": larger than 64 MB, not a printer stream";
      return false;
    }
  }
  // Only bad() means a real read error, as reaching the end of the input sets the fail state too.
  if (in->bad()) {
    error = path + ": read error";
    return false;
  }
  return true;
}

struct Options {
  std::string in_path, out_path;
  int dpi = 300;
  // unit_given records that --unit was on the command line, which the denominator cannot show when
  // the value given is the default.
  bool vector = false, verbose = false, unit_given = false;
  PrinterOptions printer;
};

// 0 when the command line is good, else the exit status.
int ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << Usage;
      // Negative stands for "stop, but with success": 0 would tell main to go on, so main turns -1
      // into exit status 0.
      return -1;
    }
    if (arg == "--version") {
      std::cout << "lablet-render (" << ProgramName << ") " << ProgramVersion << "\n";
      return -1;
    }
    if (arg == "--vector") {
      o.vector = true;
    } else if (arg == "--verbose" || arg == "-v") {
      o.verbose = true;
    } else if (arg == "-o" || arg == "--dpi" || arg == "--unit" || arg == "--printer-class" ||
               arg == "--page-length" || arg == "--carriage") {
      // The next argument is taken as the value whatever it looks like, even when it begins with a
      // dash.
      if (i + 1 >= argc) return UsageError(arg + " needs a value");
      const std::string value = argv[++i];
      int number = 0;
      if (arg == "-o") {
        o.out_path = value;
      } else if (arg == "--dpi") {
        if (!ParseNumber(value.c_str(), o.dpi) || o.dpi < MinPreviewDpi || o.dpi > MaxPreviewDpi)
          return UsageError("--dpi must be a number from 10 to 1200");
      } else if (arg == "--unit") {
        if (!ParseNumber(value.c_str(), number) || (number != 216 && number != 180))
          return UsageError("--unit must be 216 or 180");
        o.printer.line_unit_denominator = number;
        o.unit_given = true;
      } else if (arg == "--printer-class") {
        if (value != "9pin" && value != "24pin")
          return UsageError("--printer-class must be 9pin or 24pin");
        o.printer.printer_class =
            value == "9pin" ? PrinterClass::NinePin : PrinterClass::TwentyFourPin;
        // A class named by the user holds, even when the stream uses commands of the other one.
        o.printer.class_from_stream = false;
      } else if (arg == "--page-length") {
        if (!ParseLength(value, o.printer.page_length_units))
          return UsageError(
              "--page-length must be a length from 1 to 22 inches, such as 11in or 297mm");
      } else if (value == "8" || value == "13.6") {
        // Only --carriage is left at this point. The value is compared as text, so "8.0" is
        // refused.
        o.printer.carriage_units = value == "8" ? NarrowCarriageUnits : WideCarriageUnits;
      } else {
        return UsageError("--carriage must be 8 or 13.6");
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is too short for this branch and becomes the input path, which ReadStream takes
      // as standard input.
      return UsageError("unknown option " + arg);
    } else if (o.in_path.empty()) {
      o.in_path = arg;
    } else {
      return UsageError("more than one input file");
    }
  }
  // These checks wait for the end of the loop because options may come in any order: --vector may
  // stand before the -o that names the PDF.
  if (o.in_path.empty()) return UsageError("no input file");
  if (o.out_path.empty()) return UsageError("no output file (-o OUT.png or -o OUT.pdf)");
  if (!EndsWith(o.out_path, ".pdf") && !EndsWith(o.out_path, ".png"))
    return UsageError("the output file must end in .png or .pdf");
  if (o.vector && !EndsWith(o.out_path, ".pdf")) return UsageError("--vector is for a PDF");
  // Concerns a class chosen with --printer-class; the stream has not been read yet, so its own
  // commands play no part here.
  if (o.unit_given && o.printer.printer_class == PrinterClass::TwentyFourPin)
    return UsageError("--unit is a 9-pin printer's; a 24-pin printer steps in 1/180 inch");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (const int status = ParseArgs(argc, argv, o); status != 0) return status < 0 ? 0 : status;

  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadStream(o.in_path, bytes, error)) {
    std::cerr << "lablet-render: " << error << "\n";
    return 1;
  }
  PrintedStream printed = InterpretEscpStream(bytes.data(), bytes.size(), o.printer);
  const LabelLayout layout = CutIntoLabels(printed);
  // The notes come before the test for an empty picture, so a stream that prints nothing still
  // gets them.
  for (const std::string& line : StreamNotes(printed, o.verbose))
    std::cerr << "lablet-render: " << o.in_path << ": " << line << "\n";
  if (printed.dots.empty()) {
    std::cerr << "lablet-render: " << o.in_path
              << ": the stream puts no ink on the paper; nothing written\n";
    return 1;
  }

  const size_t pages = layout.pages.size();
  if (EndsWith(o.out_path, ".pdf")) {
    PdfStyle style;
    style.dpi = o.dpi;
    style.vector = o.vector;
    // Starts at page 0 and takes all pages, so the PDF is a single file however many there are.
    if (!WriteLabelsPdf(printed, layout, 0, pages, o.out_path, error, style)) {
      std::cerr << "lablet-render: " << error << "\n";
      return 1;
    }
  } else {
    // Both accepted endings are four characters long. Cutting them from the path as typed keeps
    // their case: "Out.PNG" with two pages gives "Out-1.PNG" and "Out-2.PNG".
    const std::string stem = o.out_path.substr(0, o.out_path.size() - 4);
    const std::string ext = o.out_path.substr(o.out_path.size() - 4);
    for (size_t page = 0; page < pages; ++page) {
      const std::string path =
          pages == 1 ? o.out_path : stem + "-" + std::to_string(page + 1) + ext;
      if (!WriteLabelPng(printed, layout, page, o.dpi, path, error)) {
        // Puts the path in front only when the error does not already begin with it, so that it is
        // not shown twice.
        std::cerr << "lablet-render: " << (error.rfind(path, 0) == 0 ? "" : path + ": ") << error
                  << "\n";
        return 1;
      }
    }
    if (pages > 1)
      std::cout << pages << " pages written to " << stem << "-1" << ext << " .. " << stem << "-"
                << pages << ext << "\n";
  }
  // Tested after the writing, so the pages of the first part are kept while exit status 1 tells a
  // script that they are not the whole stream.
  if (printed.reached_limit) {
    std::cerr << "lablet-render: " << o.in_path
              << ": the stream is too long; only its first part was rendered\n";
    return 1;
  }
  return 0;
}
