// DOS 8.3 names on a host whose names are long, in any case and in UTF-8: validation, the
// VFAT-style aliases that stand for other names, the forms Find First reports, wild-card masks,
// and the matching of one part of a typed path against the entries of a directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lablet {

// True for "NAME.EXT" that a FAT directory could hold as it stands: 1..8 + 0..3 valid
// characters, upper case, at most one dot. "." and ".." are not short names here.
bool IsValidShortName(std::string_view name);

// The 8.3 names of the entries of one directory, in the order given. Valid short names keep
// their own; a name that differs only in case is upper-cased; every other name gets an alias
// ("LONGNA~1.TXT") with the lowest free tail. The same names always give the same result.
// `reserved`: 8.3 names already in the directory, which no new name may take.
std::vector<std::string> AssignShortNames(const std::vector<std::string>& host_names,
                                          const std::vector<std::string>& reserved = {});

// The Find First form of 11 raw bytes: "NAME.EXT", or "NAME" when the extension is blank.
// A first byte 05h stands for E5h; bytes below 20h come out as "_".
std::string ShortNameFromRaw(const uint8_t raw[11]);
// The Find First form of a label: the eighth character kept as it is and the dot after it, so
// that removing the dot gives the 11 bytes back (less trailing blanks).
std::string LabelFindName(std::string_view raw11);
// "NAME.EXT" to 11 blank-padded bytes; false when it does not fit.
bool ShortNameToRaw(std::string_view name, uint8_t raw[11]);

// A Find First mask ("*.*", "LABLET.CFG", "A?C.*") against 11 raw name bytes, in the manner of
// DOS: "*" fills the rest of its part with "?", and "?" matches any byte, a blank included.
bool MaskMatches(std::string_view mask, const uint8_t raw[11]);
// The same mask read once, for a search that tests every entry of a folder against it.
class NameMask {
 public:
  explicit NameMask(std::string_view mask);
  bool Matches(const uint8_t raw[11]) const;

 private:
  uint8_t pattern_[11];
  bool all_ = false;  // "*.*": every name
};
bool HasWildcards(std::string_view mask);

bool EqualIgnoringCase(std::string_view a, std::string_view b);

struct NameCandidate {
  std::string_view Name;   // the host name (or the short name where there is no other)
  std::string_view Short;  // its 8.3 name
};
// Which of the entries a typed part names: an exact match first, then one without regard to
// case, then one by its 8.3 name. -1 when none does.
int MatchPart(const std::vector<NameCandidate>& entries, std::string_view part);

}  // namespace lablet
