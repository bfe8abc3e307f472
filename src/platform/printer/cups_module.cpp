// The entry of lablet-cups.so.
#include "platform/printer/cups_module.hpp"

#include "platform/runtime/program_module.hpp"

namespace lablet {
LABLET_MODULE_EXPORT(LabletCupsModule, LABLET_CUPS_FUNCTIONS)
}  // namespace lablet
