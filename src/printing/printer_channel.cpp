#include "printing/printer_channel.hpp"

#include <algorithm>

#include "platform/printer/printer_port.hpp"
#include "platform/runtime/clock.hpp"
#include "platform/runtime/notice.hpp"
#include "platform/text/cp437.hpp"
#include "platform/screen/keys.hpp"
#include "platform/screen/screen.hpp"
#include "platform/text/readable.hpp"
#include "platform/text/text.hpp"
#include "shell/settings.hpp"

namespace lablet {

bool NoPrinterCheck = false;

namespace {

constexpr uint8_t ReadyStatus = 0x90;  // not busy and selected, every other bit clear
constexpr unsigned NotReadyWaitMs = 5000;
constexpr int White = 15;
constexpr int Red = 4;

int job_depth = 0;
bool write_failed = false;
// The reason that the not-ready window's row 25 shows, while it is posted.
std::string posted_reason;
// The job in progress: what it prints ("Label", or nothing said), and row 25's "Printing to
// ..." once its first byte goes out.
std::string job_what;
std::string printing_notice;

std::string TargetName() { return Utf8ToCp437(PrinterTarget()); }

// Each primitive hands its bytes over before it returns; after a rejected write nothing more
// of the job goes out. The first byte of a job says on row 25 where it goes, before it is
// handed over: a print command or a spooler may take a while.
void Send(const uint8_t* bytes, size_t count) {
  if (write_failed) return;
  if (job_depth > 0 && printing_notice.empty()) {
    printing_notice = "Printing to " + TargetName() + "...";
    PostNotice(NoticeKind::Success, printing_notice);
  }
  if (!PrinterWrite(bytes, count)) write_failed = true;
}

// Row 25 once the job has ended: where it went, or why it did not get there.
void ReportJob(const std::string& message) {
  if (printing_notice.empty()) return;  // nothing was sent
  const std::string target = TargetName();
  if (write_failed) {
    const std::string why = PrinterWriteError();
    PostNotice(NoticeKind::Failure, "Printing to " + target + " stopped" + (why.empty() ? "" : ": " + Utf8ToCp437(why)));
  } else if (PrinterLastJobFailed()) {
    PostNotice(NoticeKind::Failure, Utf8ToCp437(message));
  } else if (HasNotice() && CurrentNotice() == printing_notice) {
    // What the target said of the job on row 25 (a spooler's job name) stays; otherwise where it
    // went. A preview's own words are in its window.
    PostNotice(NoticeKind::Success, (job_what.empty() ? "Sent" : job_what + " sent") + " to " + target);
  }
}

void Send(std::string_view text) { Send(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

}  // namespace

void InitPrinterChannel() {
  job_depth = 0;
  write_failed = false;
  posted_reason.clear();
  job_what.clear();
  printing_notice.clear();
}

bool PrinterReady() {
  if (NoPrinterCheck) return true;
  return PrinterStatusByte() == ReadyStatus;
}

int PrinterNotReadyDialog() {
  DelayMs(NotReadyWaitMs);
  if (PrinterReady()) return 0;
  // Row 25 names the target and says why, where the target can tell.
  std::string reason = PrinterNotReadyReason();
  if (reason.empty()) reason = PrinterTarget() + " is not ready";
  posted_reason = Utf8ToCp437(reason);
  PostNotice(NoticeKind::Failure, posted_reason);
  OpenWindow(16, 11, 64, 17, White, Red, 1);
  WriteAt(18, 12, White, Red, "My circuits tell me the printer is not ready.");
  WriteAt(18, 14, White, Red, "Please make it so, then press a key.");
  WriteAt(18, 16, White, Red, "Press ESC to abort.");
  const int key = GetKey();
  CloseWindow();
  return key;
}

bool WaitUntilPrinterReady() {
  if (write_failed) return false;
  while (!PrinterReady()) {
    if (PrinterNotReadyDialog() == KeyEsc) return false;
  }
  // The printer has been made ready: the reason no longer holds, and what the job says next
  // (where it went) takes its place.
  if (!posted_reason.empty() && HasNotice() && CurrentNotice() == posted_reason) ClearNotice();
  posted_reason.clear();
  return true;
}

void PaperFeed(uint8_t n) {
  BeginPrintJob();
  if (WaitUntilPrinterReady()) {
    PutByte(0x1B);
    PutByte('3');
    PutByte(n);
    EndLine();
  }
  EndPrintJob();
}

void PutByte(uint8_t byte) { Send(&byte, 1); }

void PutText(std::string_view text) { Send(text); }

void PutNumber(int64_t value, int width) {
  std::string digits = IntToStr(value);
  if (width > 0 && digits.size() < size_t(width)) digits.insert(0, size_t(width) - digits.size(), ' ');
  Send(digits);
}

void PutWhole(Real6 value, int width) { PutNumber(Real6Round(value), width); }

void EndLine() { Send("\r\n"); }

void BeginPrintJob(std::string_view what) {
  if (job_depth++ > 0) return;
  write_failed = false;
  job_what = std::string(what);
  printing_notice.clear();
  PrinterBeginJob();
}

std::string EndPrintJob(bool show) {
  if (job_depth == 0) return {};
  if (--job_depth > 0) return {};
  const std::string message = PrinterEndJob();
  ReportJob(message);
  printing_notice.clear();
  if (show) {
    if (write_failed) PrinterWriteFailedDialog();
    if (!message.empty()) ShowPrinterMessage(message);
  }
  return message;
}

bool PrinterWriteFailed() { return write_failed; }

void PrinterWriteFailedDialog() {
  OpenWindow(16, 11, 64, 17, White, Red, 1);
  WriteAt(18, 12, White, Red, "My circuits tell me the printer stopped.");
  WriteAt(18, 14, White, Red, "The rest of this job was not sent.");
  WriteAt(18, 16, White, Red, "Press a key to go on.");
  GetKey();
  CloseWindow();
}

void ShowPrinterMessage(std::string_view text) {
  constexpr int MaxText = ScreenColumns - 6;
  // A long message gives up the middle of its path, so the file name and the cause still show.
  const std::string shown = FitText(text, MaxText);
  const std::string prompt = "Press a key.";
  const int inner = int(std::max(shown.size(), prompt.size()));
  const int left = (ScreenColumns - (inner + 4)) / 2 + 1;
  const int right = left + inner + 3;
  OpenWindow(left, 11, right, 15, Settings.HiForeground, Settings.Background, 1);
  WriteAt(left + 2, 12, Settings.HiForeground, Settings.Background, shown);
  WriteCentred(left + 1, right - 1, 14, Settings.Foreground, Settings.Background, prompt);
  GetKey();
  CloseWindow();
}

}  // namespace lablet
