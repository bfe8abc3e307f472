// CUPS queues for a program that loads libcups only when a queue is first asked about.
#include "platform/printer/cups_module.hpp"
#include "platform/runtime/program_module.hpp"

namespace lablet {

LABLET_MODULE_STANDINS("lablet-cups.so", LabletCupsModule, LABLET_CUPS_FUNCTIONS)

// As cups_queue's own, but without touching libcups: the module sets what it needs of it when
// a queue is first used.
void UseCupsQueues() {
  PrintSpooler spooler;
  spooler.State = [](const std::string& queue) { return CupsQueueState(queue, CupsStateBudgetMs); };
  spooler.Submit = CupsSubmitJob;
  SetPrintSpooler(std::move(spooler));
}

}  // namespace lablet
