/*
 * Prepares one run's label sheets, then adds printed label files to them. StartBatchSheet must
 * come first, as it resets the sheet, then loads the template and checks the start cell.
 * AddLabelFileToSheet reads one label file whole and passes its bytes on to AddJobToSheet with
 * that same sheet.
 */
#include "shell/batch_sheet.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace lablet {

bool StartBatchSheet(const BatchOptions& options, LabelSheet& sheet, std::string& path,
                     bool& wrong_use, std::string& error) {
  wrong_use = false;
  sheet = LabelSheet{};
  if (!options.SheetFile.empty()) {
    if (!ReadSheetTemplate(options.SheetFile, sheet.Template, error)) return false;
  } else if (!BuiltInSheetTemplate(options.Sheet, sheet.Template)) {
    wrong_use = true;
    error = "no sheet template " + options.Sheet;
    return false;
  }
  const size_t cells = size_t(sheet.Template.Columns) * size_t(sheet.Template.Rows);
  // Start counts used cells from 0: with 3 columns and 3 rows, 8 leaves the last cell and 9 is
  // refused. This comes before the removal below, so a refused option leaves an earlier sheets.pdf
  // in place.
  if (options.Start >= cells) {
    wrong_use = true;
    error = "--start " + std::to_string(options.Start) + " leaves no cell of a sheet of " +
            std::to_string(cells);
    return false;
  }
  sheet.Placement.OffsetX = options.OffsetX;
  sheet.Placement.OffsetY = options.OffsetY;
  sheet.Placement.Start = options.Start;
  path = (std::filesystem::path(options.OutDir) / "sheets.pdf").string();
  std::error_code ec;
  std::filesystem::remove(path, ec);  // the sheets are this run's, as the label files are
  return true;
}

bool AddLabelFileToSheet(LabelSheet& sheet, const std::string& prn, int line_unit_denominator,
                         std::string& error) {
  std::ifstream in(prn, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A file that did not open has its fail bit set and stops here; one that opens but is empty goes
  // on with no bytes.
  if (!in.good() && !in.eof()) {
    error = "cannot read back " + prn;
    return false;
  }
  size_t added = 0;
  return AddJobToSheet(sheet, bytes, line_unit_denominator, added, error);
}

}  // namespace lablet
