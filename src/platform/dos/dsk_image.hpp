// Floppy image formats that libdsk reads (ImageDisk, TeleDisk, CopyQM, the CPCEMU DSK forms,
// ApriDisk, LDBS, SAP, YAZE), recognised by their signatures, opened once and held in memory as
// the plain sectors of the disk. Writes go back into the image through libdsk, into a new copy
// beside it that replaces the old one whole, where libdsk can write the format; otherwise they
// are refused with the reason. libdsk's console reports are silenced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dos/byte_source.hpp"

namespace lablet {

// The libdsk driver for an image whose first bytes are `head`, and the format's name for the
// user; false when the bytes are no format that libdsk reads.
bool DskFormatOf(const uint8_t* head, size_t size, std::string& driver, std::string& format);

// "an ImageDisk image", "a TeleDisk image": the format in a sentence.
std::string DskFormatPhrase(const std::string& format);

// Reads the whole image at `path` through the driver. `refusal`: when not empty, writes are
// refused for that reason (an image unpacked from an archive). 152 with the reason in `why`
// when libdsk cannot read it.
int OpenDskSource(const std::string& path, const std::string& driver, const std::string& format,
                  const std::string& refusal, std::shared_ptr<ByteSource>& source, std::string& why);

}  // namespace lablet
