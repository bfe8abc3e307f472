// DOS masks over the names of the catalogue ("*.EXE", "GAME?.*"), matched without regard to case
// against 8.3 names and long names alike, and what an index can answer of a mask: the extension
// every match has, the prefix every match starts with.
//
// Names and masks are compared in folded form: UTF-8 with every letter upper-cased.
#pragma once

#include <string>
#include <string_view>

namespace lablet {

// Every letter in upper case by the C library's Unicode case mapping; bytes that are not UTF-8
// are kept as they are. The catalogue stores its search keys in this form.
std::string FoldName(std::string_view utf8);
// What follows the last dot of a name, "" when it has none.
std::string_view NameExtension(std::string_view name);

struct DosMask {
  std::string Folded;
  bool FixedExtension = false;  // every name that matches has the extension Extension
  std::string Extension;
  std::string Prefix;           // every name that matches starts with it; "" when none does
};
DosMask CompileMask(std::string_view mask);

// "*" stands for any run of characters, dots included, and "?" for one character; a run of "?"
// just before a dot or at the end also matches fewer characters, down to none (so "GAME?.*"
// finds GAME.BAT as DOS does). A mask ending in ".*" also matches a name without an extension,
// and one ending in "." matches only names without one. Both sides folded.
bool FoldedMaskMatches(std::string_view folded_mask, std::string_view folded_name);

}  // namespace lablet
