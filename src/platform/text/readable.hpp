// Texts as people read them: sizes in the units they know, digits in groups of three, and
// messages that fit their place by giving up the middle of a path rather than the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lablet {

// "1.4 MB", "700.0 KB", "252.0 GB", "512 bytes": binary units (a KB of 1024 bytes, as a 1.44 MB
// floppy counts them), one decimal. A negative count (a size query that failed) has no unit.
std::string ReadableSize(int64_t bytes);
// "1,457,664"; "-1".
std::string GroupedNumber(int64_t value);

// The text itself when it has at most width characters. Otherwise the paths in it (words with a
// "/" or "\") lose their middle folders, longest path first: "/tmp/.../labels/label-0001.png";
// then, if it still does not fit, the middle of the whole text goes, so its end always stays. A
// character is a byte (code page 437), or with utf8 a whole UTF-8 sequence, never cut apart.
std::string FitText(std::string_view text, int width, bool utf8 = false);

}  // namespace lablet
