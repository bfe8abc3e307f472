// The byte stream to the printer, its readiness test and the calibrated paper feed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/real6.hpp"

namespace lablet {

// Set from "/N" at start-up: the printer is always taken as ready.
extern bool NoPrinterCheck;

// Start-up, and a test's fresh start: no job open, no write failed.
void InitPrinterChannel();

bool PrinterReady();
int PrinterNotReadyDialog();
void PaperFeed(uint8_t n);
void PutByte(uint8_t byte);
void PutText(std::string_view text);
void PutNumber(int64_t value, int width);
void PutWhole(Real6 value, int width);
void EndLine();

// The readiness wait: true when the operation may go on, false when the user gave it up with Esc
// (or a write of the job in progress has already failed).
bool WaitUntilPrinterReady();

// Every command that prints is one printer job. Jobs nest: only the outermost one begins and
// ends the target's job, so a command built of others (a label ends with a feed) stays one job.
// The first write that the target rejects ends the job's output: every later Put is dropped
// until the next outermost job begins. Row 25 says "Printing to TARGET..." from the job's first
// byte, and once it has ended where it went ("Label sent to TARGET", `what` naming the job) or
// why it did not get there.
void BeginPrintJob(std::string_view what = {});
// Ends the job. The outermost one, with show set, then shows the write-failure window when a
// write was rejected and the target's message (a preview's "written to ...") in a small window,
// each until a key. Returns the target's message.
std::string EndPrintJob(bool show = true);
bool PrinterWriteFailed();

// The red window that says a write was rejected; waits for a key.
void PrinterWriteFailedDialog();
// A short message in a small window, until a key.
void ShowPrinterMessage(std::string_view text);

}  // namespace lablet
