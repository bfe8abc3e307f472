#include <algorithm>
#include <vector>

#include "preview/escp_interpreter.hpp"

namespace lablet {

LabelLayout CutIntoLabels(PrintedStream& stream) {
  LabelLayout layout;
  int32_t right = 0;
  for (const PrintedDot& dot : stream.dots) right = std::max(right, dot.x_units);
  // The page is as wide as the widest line with a margin on both sides, 3 inches at least.
  const int32_t half_inch = UnitsPerInch / 2;
  const int32_t needed = right + layout.left_margin_units + UnitsPerInch / 8;
  layout.width_units =
      std::max<int32_t>(3 * UnitsPerInch, (needed + half_inch - 1) / half_inch * half_inch);
  if (stream.pages.empty()) stream.pages.push_back({0, LabelPitchUnits});
  if (stream.dots.empty()) {
    layout.pages.push_back(
        {stream.pages.front().top_y_units, stream.pages.front().height_units, 0, 0});
    return layout;
  }
  const std::vector<PaperPage>& sheets = stream.pages;
  // Dots come sheet after sheet, nearly always: the sheet of the dot before is tried first.
  size_t hint = 0;
  auto sheet_of = [&](const PrintedDot& dot) {
    if (dot.y_units >= sheets[hint].top_y_units &&
        (hint + 1 == sheets.size() || dot.y_units < sheets[hint + 1].top_y_units))
      return hint;
    const auto after = std::upper_bound(
        sheets.begin(), sheets.end(), dot.y_units,
        [](int32_t y, const PaperPage& page) { return y < page.top_y_units; });
    hint = after == sheets.begin() ? size_t{0} : static_cast<size_t>(after - sheets.begin() - 1);
    return hint;
  };
  // The dots go sheet by sheet, each sheet's in the order they were struck: a counting sort, as
  // a hostile stream may hold millions of dots over at most a thousand sheets.
  std::vector<size_t> next(sheets.size() + 1, 0);
  for (const PrintedDot& dot : stream.dots) ++next[sheet_of(dot) + 1];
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
  std::vector<PrintedDot> ordered(stream.dots.size());
  for (const PrintedDot& dot : stream.dots) ordered[next[sheet_of(dot)]++] = dot;
  stream.dots = std::move(ordered);
  return layout;
}

}  // namespace lablet
