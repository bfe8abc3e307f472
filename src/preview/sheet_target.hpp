// The "sheet:DIR[,TEMPLATE]" printer: each label that a job prints takes the next cell of a run
// of label sheets (TEMPLATE: a built-in name or a template file; letter-9 when none), and after
// every label the whole run is written to DIR/sheets.pdf, or DIR/sheets-N.pdf when an earlier
// run has left its sheets there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lablet {

// Reads the folder and the template; false with the reason for a wrong one. Nothing is written
// until the first label.
bool OpenSheetTarget(const std::string& spec, std::string& error);
// Places the job's labels (a stream calibrated for a printer whose ESC 3 step is
// 1/line_unit_denominator inch) and writes the sheets. Posts where the label went to the notice
// line and returns empty; returns the reason when the sheets could not be written. A job that
// put no dot on the paper (a feed) places nothing.
std::string PlaceJobOnSheet(const std::vector<uint8_t>& stream, const std::string& spec,
                            int line_unit_denominator);
// Completes the run: writes the sheets once more if the last write failed. Returns a line for
// the user (where the sheets are, or why they could not be written); empty when no label was
// placed. The target is closed afterwards.
std::string CloseSheetTarget();

}  // namespace lablet
