// The byte stream to the printer, its readiness test and the calibrated paper feed.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/real6.hpp"

namespace lablet {

// Set from "/N" at start-up: the printer is always taken as ready.
extern bool NoPrinterCheck;

bool PrinterReady();
int PrinterNotReadyDialog();
void PaperFeed(uint8_t n);
void PutByte(uint8_t byte);
void PutText(std::string_view text);
void PutNumber(int64_t value, int width);
void PutWhole(Real6 value, int width);
void EndLine();

}  // namespace lablet
