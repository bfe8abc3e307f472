// Modules of the program: a room whose library only some runs need (cairo to draw a label,
// libarchive to open a compressed image, SQLite for the catalogue) is built twice, into a static
// library for the programs that always use it and into a module, lablet-NAME.so, that the other
// programs load at the first call, so that a run which never needs the library never maps it.
//
// A room lists its functions once, in NAME_module.hpp, as a macro LABLET_NAME_FUNCTIONS(X) of
// entries X(ListArchive, int, (const std::string& path, ArchiveListing& listing, std::string& why),
// (path, listing, why), { why = module_why; return DosNotReady; }): the name, the result, the
// parameters, the arguments, and what a call does when the module cannot be loaded, with
// module_why saying why (no comma in it outside parentheses). The module exports the table:
//   LABLET_MODULE_EXPORT(LabletArchiveModule, LABLET_ARCHIVE_FUNCTIONS)
// and the programs that load it get each function as a stand-in that calls through it:
//   LABLET_MODULE_STANDINS("lablet-archive.so", LabletArchiveModule, LABLET_ARCHIVE_FUNCTIONS)
// Both expand inside namespace lablet. The module's own calls into the program (the failure
// record, the drive scope) bind to the program's definitions, which the programs export.
#pragma once

#include <string>

namespace lablet {

// The table a module exports under `entry`, loaded from beside the program or from the library
// folder of its installation; nullptr with the reason when it is missing, cannot be loaded, or
// was built from other declarations (`signature`). Loaded once; safe from any thread.
const void* const* ProgramModuleTable(const char* file, const char* entry, const char* signature,
                                      std::string& why);

}  // namespace lablet

#define LABLET_MODULE_SIGNATURE_OF(name, result, params, args, fail) #result " " #name #params ";"
#define LABLET_MODULE_POINTER_OF(name, result, params, args, fail) \
  reinterpret_cast<const void*>(static_cast<result(*) params>(&name)),
#define LABLET_MODULE_INDEX_OF(name, result, params, args, fail) ModuleIndex_##name,

#define LABLET_MODULE_EXPORT(entry, LIST)                                                       \
  extern "C" __attribute__((visibility("default"))) const void* const* entry() {               \
    static const void* const table[] = {LIST(LABLET_MODULE_SIGNATURE_OF) "", LIST(LABLET_MODULE_POINTER_OF)}; \
    return table;                                                                               \
  }

#define LABLET_MODULE_STANDIN_OF(name, result, params, args, fail)                               \
  result name params {                                                                          \
    std::string module_why;                                                                     \
    const void* const* table = ProgramModuleTable(ModuleFile, ModuleEntry, ModuleSignature, module_why); \
    if (table == nullptr) fail                                                                  \
    using Function = result(*) params;                                                          \
    return reinterpret_cast<Function>(const_cast<void*>(table[1 + ModuleIndex_##name])) args;   \
  }

#define LABLET_MODULE_STANDINS(file, entry, LIST)                   \
  namespace {                                                       \
  constexpr const char* ModuleFile = file;                          \
  constexpr const char* ModuleEntry = #entry;                       \
  constexpr const char* ModuleSignature = LIST(LABLET_MODULE_SIGNATURE_OF) ""; \
  enum { LIST(LABLET_MODULE_INDEX_OF) ModuleIndexCount };           \
  }                                                                 \
  LIST(LABLET_MODULE_STANDIN_OF)
