// Any mask against any name: the match ends, and every name a mask matches has the fixed start
// and the fixed extension that lablet-find takes from the mask to search an index, so that an
// indexed search never misses a name the mask matches.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/find_mask.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lablet;
  // Mask and name, parted by the first newline.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  if (cut == std::string_view::npos) return 0;
  const DosMask mask = CompileMask(input.substr(0, cut));
  const std::string name = FoldName(input.substr(cut + 1));
  if (!FoldedMaskMatches(mask.Folded, name)) return 0;
  if (name.compare(0, mask.Prefix.size(), mask.Prefix) != 0) abort();
  if (mask.FixedExtension && NameExtension(name) != mask.Extension) abort();
  return 0;
}
