// The settings record, which is also the configuration file's format: 1307 bytes, the fields in
// this order, multi-byte numbers little-endian, no header.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text/real6.hpp"
#include "platform/text/text.hpp"

namespace lablet {

constexpr int SettingsBytes = 1307;

// Booleans and colours are bytes so that a hand-made file's values are kept as they stand; the
// code that uses them must stay within its tables whatever they hold.
struct SettingsRecord {
  uint8_t Reserved[6] = {};    // offset 0; carried through a load and a save unchanged
  uint8_t Foreground = 7;      // 6
  uint8_t Background = 0;      // 7
  uint8_t HiForeground = 15;   // 8
  uint8_t HiBackground = 0;    // 9
  uint8_t Drive = 1;           // 10: 1..6 = A: .. F:
  int16_t BarFill = 2;         // 11: 1 SOLID, 2 SLASH
  uint8_t ShowFiles = 1;       // 13
  uint8_t TitleIsVolId = 0;    // 14
  uint8_t LibRefIsVolId = 0;   // 15
  uint8_t ConvertUnderBar = 1; // 16
  uint8_t IbmGraphicsSet = 1;  // 17
  uint8_t UsePriorityExt = 0;  // 18
  uint8_t IncludeSubs = 0;     // 19
  CountedString<255> PriorityExt[5];  // 20, 276, 532, 788, 1044 (index 0 is the first)
  Real6 Aspect;                // 1300
  uint8_t GraphicsModeChar = 'Z';  // 1306
};

extern SettingsRecord Settings;
// The configuration file in use; only the starting text of the file-name dialog.
extern CountedString<79> ConfigFileName;
extern CountedString<40> FileNameInput;

// Field by field, little-endian.
void EncodeSettings(const SettingsRecord& record, uint8_t (&bytes)[SettingsBytes]);
void DecodeSettings(const uint8_t (&bytes)[SettingsBytes], SettingsRecord& record);

// The display test of the defaults: a terminal with colours (8 or more) gets blue backgrounds,
// one without colours black. 16 until the terminal says otherwise.
void SetDisplayColorCount(int colors);

// A colour field as the screen takes it: a hand-made file may hold any byte there.
inline int ColourOf(uint8_t value) { return value & 0x0F; }
// MenuSettings for a bar whose frame starts at column `column` of row 1, in the colours of
// Settings and with no wait hook, as the main menu and the colour menu both use it.
void SetMenuColours(int column);

void InitSettings();
void DefaultSettings();
void LoadConfig(std::string_view name);
void SaveConfig(std::string_view name);
std::string ProgramDirectory();
std::string AskFileName();
void LoadConfigCommand();
void SaveConfigCommand();

}  // namespace lablet
