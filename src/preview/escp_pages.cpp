#include <algorithm>
#include <cstdint>
#include <vector>

#include "preview/escp_interpreter.hpp"

namespace lablet {

LabelLayout CutIntoLabels(PrintedStream& stream) {
  LabelLayout layout;
  if (stream.pages.empty()) stream.pages.push_back({0, LabelPitchUnits});
  const std::vector<PaperPage>& sheets = stream.pages;
  // The dots go sheet by sheet, each sheet's in the order they were struck: a counting sort, as
  // a hostile stream may hold millions of dots over at most a thousand sheets. Dots come sheet
  // after sheet, nearly always: the sheet of the dot before is tried first, as one span of y,
  // and a stream whose dots never go back to an earlier sheet is in order already.
  std::vector<size_t> next(sheets.size() + 1, 0);
  size_t hint = 0;
  int64_t span_top = 0, span_height = 0;
  auto take_sheet = [&](size_t sheet) {
    hint = sheet;
    span_top = sheets[sheet].top_y_units;
    const int64_t bottom =
        sheet + 1 == sheets.size() ? int64_t{1} << 40 : sheets[sheet + 1].top_y_units;
    span_height = std::max<int64_t>(0, bottom - span_top);
  };
  auto in_span = [&](const PrintedDot& dot) {
    return static_cast<uint64_t>(dot.y_units - span_top) < static_cast<uint64_t>(span_height);
  };
  auto sheet_of = [&](const PrintedDot& dot) {
    if (in_span(dot)) return hint;
    const auto after = std::upper_bound(
        sheets.begin(), sheets.end(), dot.y_units,
        [](int32_t y, const PaperPage& page) { return y < page.top_y_units; });
    take_sheet(after == sheets.begin() ? size_t{0} : static_cast<size_t>(after - sheets.begin() - 1));
    return hint;
  };
  take_sheet(0);
  int32_t right = 0;
  bool in_order = true;
  const PrintedDot* run = stream.dots.data();
  for (const PrintedDot& dot : stream.dots) {
    right = std::max(right, dot.x_units);
    if (in_span(dot)) continue;
    // A run of dots on one sheet ends here.
    next[hint + 1] += static_cast<size_t>(&dot - run);
    run = &dot;
    const size_t before = hint;
    if (sheet_of(dot) < before) in_order = false;
  }
  next[hint + 1] += static_cast<size_t>(stream.dots.data() + stream.dots.size() - run);
  // The page is as wide as the widest line with a margin on both sides, 3 inches at least.
  const int32_t half_inch = UnitsPerInch / 2;
  const int32_t needed = right + layout.left_margin_units + UnitsPerInch / 8;
  layout.width_units =
      std::max<int32_t>(3 * UnitsPerInch, (needed + half_inch - 1) / half_inch * half_inch);
  if (stream.dots.empty()) {
    layout.pages.push_back(
        {stream.pages.front().top_y_units, stream.pages.front().height_units, 0, 0});
    return layout;
  }
  size_t first = sheets.size(), last = 0;
  for (size_t sheet = 0; sheet < sheets.size(); ++sheet)
    if (next[sheet + 1] > 0) first = std::min(first, sheet), last = sheet;
  for (size_t sheet = 0; sheet < sheets.size(); ++sheet) {
    const size_t dots = next[sheet + 1];
    next[sheet + 1] += next[sheet];
    if (sheet >= first && sheet <= last)
      layout.pages.push_back(
          {sheets[sheet].top_y_units, sheets[sheet].height_units, next[sheet], dots});
  }
  if (in_order) return layout;
  std::vector<PrintedDot> ordered(stream.dots.size());
  for (const PrintedDot& dot : stream.dots) ordered[next[sheet_of(dot)]++] = dot;
  // Back into the stream's own storage, which a caller may be using again stream after stream.
  std::copy(ordered.begin(), ordered.end(), stream.dots.begin());
  return layout;
}

}  // namespace lablet
