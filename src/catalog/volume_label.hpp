// The Set Vol ID command: edit the volume ID and write it onto the disk as its label.
#pragma once

#include <string_view>

namespace lablet {

void SetVolIdCommand();
// Writes the first 11 characters of text (blank padded) as the label of drive Settings.Drive.
// Returns 0, or the DOS error code of the write.
int WriteVolumeLabel(std::string_view text);

}  // namespace lablet
