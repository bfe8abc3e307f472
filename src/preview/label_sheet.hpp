// Label sheets: pages of adhesive labels in columns and rows, as sold for inkjet and laser
// printers, and one PDF of such pages with a printed label in each cell, scaled to fit it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lablet {

// Every length in millimetres.
struct SheetTemplate {
  std::string Name;
  double PageWidth = 0, PageHeight = 0;
  double LabelWidth = 0, LabelHeight = 0;
  int Columns = 0, Rows = 0;
  double PitchX = 0, PitchY = 0;        // from one label's left (top) edge to the next one's
  double MarginLeft = 0, MarginTop = 0; // from the page's edge to the first label's
};

// "letter-9": 2.75 x 2.75 in labels, 3 x 3 on US Letter (3.5-inch diskette stock); "a4-10":
// 70 x 52 mm labels, 2 x 5 on A4. False for any other name.
bool BuiltInSheetTemplate(std::string_view name, SheetTemplate& sheet);
const char* BuiltInSheetTemplateNames();  // "letter-9, a4-10"

// A template file: one "key = value" a line, "#" starts a comment, lengths in mm, cm, in or pt
// (a bare number is mm):
//   page    = letter | a4 | legal | WIDTH x HEIGHT
//   label   = WIDTH x HEIGHT
//   columns = N
//   rows    = N
//   pitch   = ACROSS x DOWN       (default: the label's size, labels touching)
//   margins = LEFT x TOP          (default: the labels centred on the page)
bool ParseSheetTemplate(std::string_view text, SheetTemplate& sheet, std::string& error);
bool ReadSheetTemplate(const std::string& path, SheetTemplate& sheet, std::string& error);
// Labels of a positive size that do not overlap and that all lie on the page.
bool CheckSheetTemplate(const SheetTemplate& sheet, std::string& error);

// Where the layout goes on the paper: moved by an offset (for a printer that does not print
// where it should), and begun after the cells of a part-used first sheet.
struct SheetPlacement {
  double OffsetX = 0, OffsetY = 0;  // mm, right and down
  size_t Start = 0;                 // cells of the first sheet already used
};

struct SheetCell {
  size_t Page = 0;  // from 0
  int Column = 0, Row = 0;
  double Left = 0, Top = 0;  // mm from the page's top left corner, the offset included
};
// The cell of the label-th label (from 0): row by row, left to right, page after page.
SheetCell CellOfLabel(const SheetTemplate& sheet, const SheetPlacement& placement, size_t label);

// One printed label, drawn as it prints at true scale.
struct SheetLabel {
  std::vector<uint8_t> Png;
  double Width = 0, Height = 0;  // mm
};

struct LabelSheet {
  SheetTemplate Template;
  SheetPlacement Placement;
  std::vector<SheetLabel> Labels;  // in the order they take the cells
};

// Interprets one printer job (a stream calibrated for a printer whose ESC 3 step is
// 1/line_unit_denominator inch) and adds each label it printed; a job that put no dot on the
// paper adds none. `added` counts the labels added.
bool AddJobToSheet(LabelSheet& sheet, const std::vector<uint8_t>& stream, int line_unit_denominator,
                   size_t& added, std::string& error);
size_t SheetPageCount(const LabelSheet& sheet);
// Every page as one PDF, written whole or not at all (a file beside it, then renamed).
bool WriteSheetPdf(const LabelSheet& sheet, const std::string& path, std::string& error);

}  // namespace lablet
