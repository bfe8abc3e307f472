// Any text is either a sheet template whose every label lies on its page, or refused with a
// reason; the cells of an accepted template stay on their pages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "preview/label_sheet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lablet;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SheetTemplate sheet;
  std::string error;
  if (!ParseSheetTemplate(text, sheet, error)) {
    if (error.empty()) abort();
    return 0;
  }
  if (!CheckSheetTemplate(sheet, error)) abort();
  const size_t cells = size_t(sheet.Columns) * size_t(sheet.Rows);
  const SheetPlacement placement{0, 0, cells - 1};
  for (size_t label = 0; label < 2 * cells + 1; label += cells / 3 + 1) {
    const SheetCell cell = CellOfLabel(sheet, placement, label);
    if (cell.Column >= sheet.Columns || cell.Row >= sheet.Rows) abort();
    if (cell.Left < -0.02 || cell.Top < -0.02 || cell.Left + sheet.LabelWidth > sheet.PageWidth + 0.02 ||
        cell.Top + sheet.LabelHeight > sheet.PageHeight + 0.02)
      abort();
    if (cell.Page != (cells - 1 + label) / cells) abort();
  }
  return 0;
}
