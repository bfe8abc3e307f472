// Code page 437: every byte has a glyph, the control range 00h..1Fh and 7Fh included, so a byte
// of a file name or a label is always shown as a character and never reaches a terminal as a code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lablet {

char32_t Cp437ToUnicode(uint8_t byte);
// The code page 437 byte of a Unicode character; -1 when the code page has none.
int UnicodeToCp437(char32_t ch);
std::string Cp437ToUtf8(std::string_view bytes);
// The same, appended to out, for writers that build long texts.
void AppendCp437AsUtf8(std::string& out, std::string_view bytes);
// Appends one Unicode character in UTF-8.
void AppendUtf8(std::string& out, char32_t ch);
// Characters that code page 437 lacks, and malformed UTF-8, are dropped.
std::string Utf8ToCp437(std::string_view utf8);

}  // namespace lablet
