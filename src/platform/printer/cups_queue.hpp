// "cups:QUEUE" through libcups: the queue's state for the readiness test, and one raw job (the
// printer's bytes, untouched by any filter) for each printer job. The server is the one the user
// has chosen: CUPS_SERVER, else the ServerName of client.conf, else the local scheduler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/printer/printer_port.hpp"

namespace lablet {

// How long one readiness query may take in all: the printer-not-ready wait keeps its timing
// even when the server does not answer.
constexpr int CupsStateBudgetMs = 800;

// Hooks CUPS into the printer port (SetPrintSpooler).
void UseCupsQueues();

// QUEUE may be "NAME", "NAME/INSTANCE" (the instance is the user's own, kept in lpoptions) or
// empty for the default destination: LPDEST, PRINTER, the user's and then the system's
// lpoptions, then the server's default.
// Ready when the queue exists, is not stopped, accepts jobs and reports no reason that stops a
// job from printing (media-empty, offline, paused, any "-error", ...).
QueueState CupsQueueState(const std::string& queue, int budget_ms = CupsStateBudgetMs);
// What the server says of a queue, and what the readiness test makes of it.
struct QueueAttributes {
  int PrinterState = 3;                // idle 3, processing 4, stopped 5
  bool AcceptingJobs = true;
  std::vector<std::string> Reasons;    // printer-state-reasons
  std::string Message;                 // printer-state-message
};
QueueState JudgeQueue(const std::string& name, const QueueAttributes& queue);

// Spools the bytes as one job of document format application/vnd.cups-raw. message: "Job
// NAME-ID queued on cups:NAME", or why the job was not taken.
bool CupsSubmitJob(const std::string& queue, const std::vector<uint8_t>& job, std::string& message);

}  // namespace lablet
