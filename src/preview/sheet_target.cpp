/*
 * Collects the labels of successive print jobs in one file-level state and rewrites their PDF
 * after each job that adds some. PlaceJobOnSheet opens the target on first use or when the spec
 * changes, appends the job's labels and writes the file. The folder and template are settled on
 * opening, the file name only at the first write. CloseSheetTarget repeats a write that failed,
 * reports the result and resets the state.
 */
#include "preview/sheet_target.hpp"

#include <filesystem>
#include <system_error>

#include "platform/runtime/notice.hpp"
#include "platform/text/cp437.hpp"
#include "preview/label_sheet.hpp"

namespace lablet {
namespace {

namespace fs = std::filesystem;

const char* const DefaultTemplate = "letter-9";

struct SheetTargetState {
  bool open = false;
  std::string spec;  // what it was opened for
  std::string dir;
  LabelSheet sheet;
  std::string path;    // chosen at the first label
  bool written = true; // the file holds every label placed
};

SheetTargetState target;

// "DIR[,TEMPLATE]": the template follows the last comma; a folder whose name holds a comma is
// given with its template.
bool ParseSpec(const std::string& spec, std::string& dir, SheetTemplate& sheet, std::string& error) {
  const size_t comma = spec.rfind(',');
  // Without a comma, comma is npos and substr takes the whole spec as the folder. "a,b,letter-9"
  // gives the folder "a,b" and the template "letter-9".
  dir = spec.substr(0, comma);
  const std::string name = comma == std::string::npos ? DefaultTemplate : spec.substr(comma + 1);
  if (dir.empty()) {
    error = "the sheet folder after \"sheet:\" is empty";
    return false;
  }
  if (BuiltInSheetTemplate(name, sheet)) return true;
  std::error_code ec;
  // Only a bare name that is no existing file gets the list of built-in names; a name with a slash
  // is plainly a path, and ReadSheetTemplate reports on it.
  if (name.find('/') == std::string::npos && !fs::exists(name, ec)) {
    error = "no sheet template " + name + " (" + BuiltInSheetTemplateNames() +
            ", or a template file)";
    return false;
  }
  return ReadSheetTemplate(name, sheet, error);
}

// The first of DIR/sheets.pdf, DIR/sheets-2.pdf, ... that is not there yet.
std::string FreeSheetPath(const std::string& dir) {
  std::error_code ec;
  fs::path path = fs::path(dir) / "sheets.pdf";
  // With sheets.pdf and sheets-2.pdf present this gives sheets-3.pdf. An error in exists counts as
  // not there, so the loop ends on it.
  for (int n = 2; fs::exists(path, ec); ++n) path = fs::path(dir) / ("sheets-" + std::to_string(n) + ".pdf");
  return path.string();
}

std::string Plural(size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Leaves target.written false on every failure, which is what makes CloseSheetTarget try again.
bool WriteOut(std::string& error) {
  std::error_code ec;
  fs::create_directories(target.dir, ec);
  if (ec || !fs::is_directory(target.dir, ec)) {
    error = "cannot make the folder " + target.dir + (ec ? ": " + ec.message() : std::string());
    target.written = false;
    return false;
  }
  // Chosen once per run: a new search at the next label would find this run's own file and start
  // another.
  if (target.path.empty()) target.path = FreeSheetPath(target.dir);
  target.written = WriteSheetPdf(target.sheet, target.path, error);
  return target.written;
}

}  // namespace

bool OpenSheetTarget(const std::string& spec, std::string& error) {
  std::string dir;
  SheetTemplate sheet;
  if (!ParseSpec(spec, dir, sheet, error)) return false;
  // The state is replaced only after the spec has parsed, so a wrong spec leaves the current run
  // as it was.
  target = SheetTargetState{};
  target.open = true;
  target.spec = spec;
  target.dir = dir;
  target.sheet.Template = sheet;
  return true;
}

std::string PlaceJobOnSheet(const std::vector<uint8_t>& stream, const std::string& spec,
                            int line_unit_denominator) {
  std::string error;
  if ((!target.open || target.spec != spec) && !OpenSheetTarget(spec, error))
    return "Sheet failed: " + error;
  size_t added = 0;
  if (!AddJobToSheet(target.sheet, stream, line_unit_denominator, added, error))
    return "Sheet failed: " + error;
  if (added == 0) return "";
  if (!WriteOut(error)) return "Sheet failed: " + error;
  const LabelSheet& sheet = target.sheet;
  // A job may add several labels; the notice names the cell of the last one. Page, Row and Column
  // count from 0, and cells are numbered along the rows: with 3 columns, row 2 and column 1 make
  // cell 2 x 3 + 1 + 1 = 8.
  const SheetCell cell = CellOfLabel(sheet.Template, sheet.Placement, sheet.Labels.size() - 1);
  const int per_page = sheet.Template.Columns * sheet.Template.Rows;
  PostNotice(NoticeKind::Success,
             Utf8ToCp437("Label " + std::to_string(sheet.Labels.size()) + " on " + target.path +
                         ", page " + std::to_string(cell.Page + 1) + ", cell " +
                         std::to_string(cell.Row * sheet.Template.Columns + cell.Column + 1) +
                         " of " + std::to_string(per_page)));
  return "";
}

std::string CloseSheetTarget() {
  std::string line;
  if (target.open && !target.sheet.Labels.empty()) {
    std::string error;
    // WriteOut runs only when the last write failed. The line is built before the reset below,
    // which clears the path and the labels it names.
    if (target.written || WriteOut(error)) {
      line = "the label sheets " + target.path + " hold " +
             Plural(target.sheet.Labels.size(), "label") + " on " +
             Plural(SheetPageCount(target.sheet), "page");
    } else {
      line = "the label sheets could not be written: " + error;
    }
  }
  target = SheetTargetState{};
  return line;
}

}  // namespace lablet
