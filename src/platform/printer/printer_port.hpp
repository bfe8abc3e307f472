// LPT1 on the host: a character device, a file (appended to), "|COMMAND" (a pipe through the
// shell), or "preview:DIR" (each job rendered to a picture). Default: the file LPT1.PRN in the
// current directory.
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

// The lp driver's LPGETSTATUS answer turned into the PC byte: the raw status register of a
// parallel port, or the printer-class port status of a USB printer.
uint8_t PcStatusFromParallelPort(int raw);
uint8_t PcStatusFromUsbPrinter(int raw);

// Every command that prints is one job: a pipe runs its command once per job, a preview renders
// each job. EndJob returns a short message for the user, or empty.
void PrinterBeginJob();
bool PrinterWrite(const uint8_t* bytes, size_t count);  // false when the target rejected it
std::string PrinterEndJob();

// The renderer behind "preview:DIR": given the job's bytes and the folder, writes the next
// picture files and returns the message to show (or an error text).
using PreviewRenderer =
    std::function<std::string(const std::vector<uint8_t>& stream, const std::string& dir)>;
void SetPreviewRenderer(PreviewRenderer renderer);

// Test hook: a status source in place of the device. nullptr restores the device.
void SetPrinterStatusSource(std::function<uint8_t()> source);

}  // namespace lablet
