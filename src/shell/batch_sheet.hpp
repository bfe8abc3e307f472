// lablet-batch's label sheets: the labels of all sources, in source order, on the pages of one
// PDF, DIR/sheets.pdf.
#pragma once

#include <string>

#include "preview/label_sheet.hpp"
#include "shell/batch_options.hpp"

namespace lablet {

// The sheet of the options' template and placement, and the path it will be written to (an
// earlier run's file there is removed). False with the reason: `wrong_use` tells an option that
// cannot be (exit 2) from a template file that cannot be read.
bool StartBatchSheet(const BatchOptions& options, LabelSheet& sheet, std::string& path,
                     bool& wrong_use, std::string& error);
// Adds the labels of a label file that the run has printed.
bool AddLabelFileToSheet(LabelSheet& sheet, const std::string& prn, int line_unit_denominator,
                         std::string& error);

}  // namespace lablet
