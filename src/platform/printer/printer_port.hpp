// LPT1 on the host: a character device, a file (appended to), "|COMMAND" (a pipe through the
// shell), "cups:QUEUE" (a print spooler's queue), "preview:DIR" (each job rendered to a
// picture) or "sheet:DIR[,TEMPLATE]" (each label placed on a sheet of labels). Default: the file
// LPT1.PRN in the current directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lablet {

// Chooses the target; opening is deferred until the first byte of a job is written, so a run
// that prints nothing leaves nothing behind. Returns false with a reason for a malformed target.
bool SetPrinterTarget(std::string_view target, std::string& error);
std::string PrinterTarget();

// The PC status byte of the port: 90h when ready (not busy, selected).
uint8_t PrinterStatusByte();
// Why the last status query found the port not ready, in words that name the target (UTF-8);
// empty when it was ready or the target gives no reason.
std::string PrinterNotReadyReason();

// The lp driver's LPGETSTATUS answer turned into the PC byte: the raw status register of a
// parallel port, or the printer-class port status of a USB printer.
uint8_t PcStatusFromParallelPort(int raw);
uint8_t PcStatusFromUsbPrinter(int raw);

// Every command that prints is one job: a pipe runs its command once per job, a queue gets one
// spooled job, a preview renders each job. EndJob returns a short message for the user (shown
// until a key), or empty.
void PrinterBeginJob();
bool PrinterWrite(const uint8_t* bytes, size_t count);  // false when the target rejected it
std::string PrinterEndJob();
// Why the job's write was rejected, in words (UTF-8); empty while none was.
std::string PrinterWriteError();
// A program that writes label files of its own (lablet-batch), and no printer, asks for each
// job to reach a file target whole, in one write when the job ends, instead of as each
// primitive hands its bytes over; a write that fails then fails the job at its end.
void SetWholeJobFiles(bool whole);
// Whether the job that PrinterEndJob ended failed there (a print command that failed, a preview
// that could not be drawn, a job the spooler refused); its message says why.
bool PrinterLastJobFailed();

// The renderer behind "preview:DIR": given the job's bytes and the folder, writes the next
// picture files and returns the message to show (or an error text).
using PreviewRenderer =
    std::function<std::string(const std::vector<uint8_t>& stream, const std::string& dir)>;
void SetPreviewRenderer(PreviewRenderer renderer);
// The renderer behind "sheet:DIR[,TEMPLATE]": given the job's bytes and what follows "sheet:",
// places the job's labels and returns a message to show (an error text), or empty.
using SheetRenderer = PreviewRenderer;
void SetSheetRenderer(SheetRenderer renderer);

// The spooler behind "cups:QUEUE" (QUEUE empty: the user's default destination), hooked in by
// the programs that print through it, so that only they link its library.
struct QueueState {
  bool Ready = false;
  std::string Reason;  // why not, naming the queue (UTF-8)
};
struct PrintSpooler {
  std::function<QueueState(const std::string& queue)> State;
  // Sends one job. message: the job's name for the user, or why it was not sent (UTF-8).
  std::function<bool(const std::string& queue, const std::vector<uint8_t>& job,
                     std::string& message)>
      Submit;
};
void SetPrintSpooler(PrintSpooler spooler);

// Test hook: a status source in place of the device. nullptr restores the device.
void SetPrinterStatusSource(std::function<uint8_t()> source);

}  // namespace lablet
