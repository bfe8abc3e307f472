// The functions of dsk_helper (libdsk, in its helper process) that lablet and lablet-batch reach
// through the module lablet-dsk.so (platform/runtime/program_module.hpp). A function added to
// dsk_helper.hpp that the programs call goes here too.
#pragma once

#include "platform/dos/dsk_helper.hpp"

#define LABLET_DSK_FUNCTIONS(X)                                                                      \
  X(OpenImage, OpenStep, (const std::string& path, const std::string& driver, Opened& out, int& error, std::string& why), \
    (path, driver, out, error, why), { why = module_why; return OpenStep::HelperFailed; })         \
  X(ReadSectors, bool,                                                                               \
    (const Opened& image, uint64_t first, uint64_t count, uint8_t* data, uint8_t* bad, std::string& why), \
    (image, first, count, data, bad, why), { why = module_why; return false; })                     \
  X(CloseImage, void, (const Opened& image), (image), { return; })                                    \
  X(WriteSectors, WriteResult,                                                                       \
    (const std::string& path, const std::string& driver, const DSK_GEOMETRY& geometry,               \
     const std::vector<size_t>& sectors, const std::vector<uint8_t>& bytes, int& error, std::string& why), \
    (path, driver, geometry, sectors, bytes, error, why), { why = module_why; return WriteResult::HelperFailed; }) \
  X(ErrorText, std::string, (int error), (error), { return "libdsk cannot be loaded"; })
