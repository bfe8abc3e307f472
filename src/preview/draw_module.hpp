// The functions of the drawing (label_drawing: cairo and libpng; label_sheet: cairo) that lablet
// and lablet-batch reach through the module lablet-draw.so (platform/runtime/program_module.hpp).
// A function added to label_drawing.hpp or label_sheet.hpp that those programs call goes here too.
#pragma once

#include "preview/label_drawing.hpp"
#include "preview/label_sheet.hpp"

// One list of the drawing functions that is expanded twice, so that the two sides of
// lablet-draw.so cannot drift apart: draw_module.cpp turns it into the module's exports and
// draw_standins.cpp into functions of the same names that load the module. Each entry holds the
// name, the result type, the parameters, the same parameters as call arguments, and a body that
// answers in the result's own type. The parameter names must agree in all three places, and
// module_why must be in scope where a body is expanded. Braces do not shield commas from the
// preprocessor, so a body with a comma outside parentheses would split into extra arguments.
#define LABLET_DRAW_FUNCTIONS(X)                                                                     \
  X(EncodeLabelPng, bool,                                                                            \
    (const PrintedStream& stream, const LabelLayout& layout, size_t page, int dpi, std::vector<uint8_t>& png, \
     std::string& error),                                                                            \
    (stream, layout, page, dpi, png, error), { error = module_why; return false; })                  \
  X(WriteLabelPng, bool,                                                                             \
    (const PrintedStream& stream, const LabelLayout& layout, size_t page, int dpi, const std::string& path, \
     std::string& error),                                                                            \
    (stream, layout, page, dpi, path, error), { error = module_why; return false; })                 \
  X(EncodeGreyPng, bool, (const GreyPicture& picture, std::vector<uint8_t>& png, std::string& error), \
    (picture, png, error), { error = module_why; return false; })                                   \
  X(WriteLabelsPdf, bool,                                                                            \
    (const PrintedStream& stream, const LabelLayout& layout, size_t first, size_t count,            \
     const std::string& path, std::string& error, const PdfStyle& style),                            \
    (stream, layout, first, count, path, error, style), { error = module_why; return false; })       \
  X(WriteWholeFile, bool, (const std::string& path, const std::vector<uint8_t>& bytes, std::string& error), \
    (path, bytes, error), { error = module_why; return false; })                                    \
  X(BuiltInSheetTemplate, bool, (std::string_view name, SheetTemplate& sheet), (name, sheet), { return false; }) \
  X(BuiltInSheetTemplateNames, const char*, (), (), { return "none: the drawing is missing"; })     \
  X(ParseSheetTemplate, bool, (std::string_view text, SheetTemplate& sheet, std::string& error),    \
    (text, sheet, error), { error = module_why; return false; })                                    \
  X(ReadSheetTemplate, bool, (const std::string& path, SheetTemplate& sheet, std::string& error),   \
    (path, sheet, error), { error = module_why; return false; })                                    \
  X(CheckSheetTemplate, bool, (const SheetTemplate& sheet, std::string& error), (sheet, error),     \
    { error = module_why; return false; })                                                          \
  X(CellOfLabel, SheetCell, (const SheetTemplate& sheet, const SheetPlacement& placement, size_t label), \
    (sheet, placement, label), { return SheetCell{}; })                                              \
  X(AddJobToSheet, bool,                                                                             \
    (LabelSheet& sheet, const std::vector<uint8_t>& stream, int line_unit_denominator, size_t& added, \
     std::string& error),                                                                            \
    (sheet, stream, line_unit_denominator, added, error), { error = module_why; return false; })     \
  X(SheetPageCount, size_t, (const LabelSheet& sheet), (sheet), { return 0; })                       \
  X(WriteSheetPdf, bool, (const LabelSheet& sheet, const std::string& path, std::string& error),    \
    (sheet, path, error), { error = module_why; return false; })
