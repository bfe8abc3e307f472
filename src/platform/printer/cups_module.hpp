// The functions of cups_queue (libcups) that lablet reaches through the module lablet-cups.so
// (platform/runtime/program_module.hpp). A function added to cups_queue.hpp that the program
// calls goes here too.
#pragma once

#include "platform/printer/cups_queue.hpp"

#define LABLET_CUPS_FUNCTIONS(X)                                                                      \
  X(CupsQueueState, QueueState, (const std::string& queue, int budget_ms), (queue, budget_ms),       \
    { QueueState state; state.Reason = queue + ": " + module_why; return state; })                    \
  X(CupsSubmitJob, bool, (const std::string& queue, const std::vector<uint8_t>& job, std::string& message), \
    (queue, job, message), { message = module_why; return false; })
