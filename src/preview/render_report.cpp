/*
 * Turns the counters and flags of an interpreted print stream into lines of text for the user.
 * StreamNotes adds them in a fixed order: printer, carriage, right margin, then skipped codes. A
 * stream with nothing to report gives an empty list unless verbose is set. The helpers only word
 * single values and keep no state.
 */
#include "preview/render_report.hpp"

#include <cstdio>

namespace lablet {
namespace {

std::string Inches(int64_t units) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(units) / UnitsPerInch);
  return text;
}

// The two named carriages are matched by their exact unit count; any other width is worded with
// two decimals through Inches.
std::string Carriage(int32_t units) {
  if (units == NarrowCarriageUnits) return "8-inch";
  if (units == WideCarriageUnits) return "13.6-inch";
  return Inches(units) + "-inch";
}

const char* EffectText(SkipEffect effect) {
  switch (effect) {
    case SkipEffect::NoInk: return "no change on the paper";
    case SkipEffect::Approximated: return "printed in another form";
    // Lost leaves the switch for the return below, which also words a value outside the
    // enumeration.
    case SkipEffect::Lost: break;
  }
  return "content missing";
}

}  // namespace

std::vector<std::string> StreamNotes(const PrintedStream& stream, bool verbose) {
  std::vector<std::string> lines;
  const char* printer = stream.printer_class == PrinterClass::NinePin ? "9-pin" : "24-pin";
  if (!stream.class_switched_by.empty())
    lines.push_back(std::string("printed on a 24-pin printer, as the stream uses ") +
                    stream.class_switched_by + ", a 24-pin command");
  if (verbose)
    lines.push_back(std::string("a ") + printer + " printer, " + Carriage(stream.carriage_units) +
                    " carriage, " + (stream.label_stock ? "3-inch label stock" : "forms") + ": " +
                    std::to_string(stream.dots.size()) + " dots");
  if (stream.dots_beyond_carriage > 0) {
    std::string line = std::to_string(stream.dots_beyond_carriage) + " dots lie past the " +
                       Carriage(stream.carriage_units) + " carriage (up to " +
                       Inches(stream.widest_wanted_x_units) + " inches) and are not printed";
    if (stream.carriage_units < WideCarriageUnits) line += "; --carriage 13.6 prints a wider line";
    lines.push_back(line);
  }
  if (stream.dots_beyond_margin > 0)
    lines.push_back(std::to_string(stream.dots_beyond_margin) +
                    " dots lie right of the right margin that the stream set, and are not "
                    "printed, as on the printer");
  int lost = 0;
  std::string lost_codes;
  for (const SkippedCode& s : stream.skipped) {
    if (verbose)
      lines.push_back("skipped " + std::to_string(s.count) + " x " + s.code + " (" + s.meaning +
                      "): " + EffectText(s.effect));
    if (s.effect == SkipEffect::Lost) {
      lost += s.count;
      // The length is tested before a code is added, so the list can pass 60 characters by one
      // code and then stops growing. Codes left out of it still count in lost.
      if (lost_codes.size() < 60) lost_codes += (lost_codes.empty() ? "" : ", ") + s.code;
    }
  }
  // In verbose mode the loop has already given each lost code its own line.
  if (!verbose && lost > 0)
    lines.push_back(std::to_string(lost) + (lost == 1 ? " code" : " codes") +
                    " not printed, so content may be missing (" + lost_codes +
                    "); --verbose lists every skipped code");
  return lines;
}

}  // namespace lablet
