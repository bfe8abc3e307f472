// libdsk in a process of its own. libdsk's parsers meet images from anywhere, and some of them
// fail on a damaged one by dividing by zero or reading past a buffer; so libdsk never runs in the
// program itself but in a helper process, started at the first need and kept for the next image
// (its heap stays warm, which makes an image open as fast as in the program). A fault or a hang
// (10 seconds on one call) ends the helper, the call fails with what ended it, and the next call
// starts a new one. The helper holds an image only between its open and its close; it closes
// every descriptor it inherits, so it keeps no pipe or file of the program's open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// libdsk's header uses size_t without including what defines it.
#include <stddef.h>
#include <libdsk.h>

namespace lablet::dsk {

struct Opened {
  uint32_t Handle = 0;
  uint64_t Generation = 0;  // of the helper that opened it
  DSK_GEOMETRY Geometry {};
  uint64_t Sectors = 0;
};

enum class OpenStep { Opened, Rejected, NoGeometry, HelperFailed };

// Opens the image at `path` (a path the helper can open: a host path, or /proc/PID/fd/N) with
// the driver. `error`: libdsk's code when it rejected the image or its geometry; `why`: what
// ended the helper ("floating point exception", "it took more than 10 seconds").
OpenStep OpenImage(const std::string& path, const std::string& driver, Opened& out, int& error, std::string& why);

// Reads `count` sectors from `first` into `data` (count x sector size bytes); bad[i] is set for
// a sector libdsk could not read. False with the reason when the helper failed or is a new one.
bool ReadSectors(const Opened& image, uint64_t first, uint64_t count, uint8_t* data, uint8_t* bad, std::string& why);

void CloseImage(const Opened& image);

enum class WriteResult { Written, ReadOnly, Failed, HelperFailed };

// Writes the given sectors (their bytes at sector x size in `bytes`) into the image at `path`
// and closes it, which makes libdsk write the file.
WriteResult WriteSectors(const std::string& path, const std::string& driver, const DSK_GEOMETRY& geometry,
                         const std::vector<size_t>& sectors, const std::vector<uint8_t>& bytes, int& error,
                         std::string& why);

// libdsk's words for an error code, lower case and without the full stop.
std::string ErrorText(int error);

}  // namespace lablet::dsk
