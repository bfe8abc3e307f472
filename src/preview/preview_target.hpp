// The "preview:DIR" printer: each printer job becomes the next numbered label pictures in DIR.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lablet {

// Renders the job and writes DIR/label-NNNN.png and DIR/label-NNNN.pdf (at 300 dpi), NNNN one
// past the highest number already there; a job that holds several labels takes one number a
// label. DIR is created when missing. Returns the message for the user ("Label written to
// DIR/label-0001.png"), an error text when nothing could be written, or an empty text for a job
// that put no dot on the paper (a paper feed), which writes nothing.
std::string RenderJobToDir(const std::vector<uint8_t>& stream, const std::string& dir);
// The same for a stream calibrated for a printer whose ESC 3 step is 1/denominator inch.
std::string RenderCalibratedJobToDir(const std::vector<uint8_t>& stream, const std::string& dir,
                                     int line_unit_denominator);

}  // namespace lablet
