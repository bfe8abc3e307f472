/*
 * Feeds paper and prints a test pattern to line up label stock, and converts between the Aspect
 * setting and the denominator that the user types. Aspect is that denominator divided by 216, so
 * 180 is stored as 180/216. The printing commands each open a job, which nests inside the menu's
 * job when they are picked there. The dialogs return the new value and leave storing it to the
 * caller.
 */
#include "printing/alignment.hpp"

#include <string>

#include "platform/runtime/clock.hpp"
#include "platform/screen/edit_field.hpp"
#include "platform/screen/list_menu.hpp"
#include "platform/screen/screen.hpp"
#include "platform/text/text.hpp"
#include "printing/printer_channel.hpp"
#include "shell/settings.hpp"

namespace lablet {
namespace {

constexpr unsigned MenuFeedWaitMs = 200;
constexpr unsigned FeedStepWaitMs = 500;
constexpr int LabelPitchUnits = 648;  // 3 inches in 1/216 inch
constexpr int MaxFeedStep = 255;      // one ESC 3 byte
// A damaged configuration's Aspect is held to what a 16-bit denominator gives (three times
// it for the pitch), so that Next Label ends.
constexpr int64_t MaxPitch = 3 * 32767;

void FillAlignMenu(ListMenuRecord& menu) {
  ClearListMenu(menu);
  menu.Title = "Align Label Menu";
  menu.Subtitle = "   ESC to exit  ";
  // The order of the items fixes the pick numbers 1 to 3 that AlignLabelMenu tests.
  menu.Items[0] = "Print Pattern";
  menu.Items[1] = "Microfeed";
  menu.Items[2] = "Next Label";
  menu.ItemCount = 3;
  menu.Columns = 1;
  menu.PickMode = 0;
  menu.Left = 0;
  menu.Top = 8;
  menu.FrameStyle = 7;
  menu.PickFore = Settings.HiForeground;
  menu.PickBack = Settings.HiBackground;
  menu.ItemFore = Settings.Foreground;
  menu.ItemBack = Settings.Background;
  menu.MarkFore = Settings.HiForeground;
  menu.Indent = 1;
  menu.EscAllowed = 1;
}

// Leaves the window open: the caller closes it after editing, once for each call.
void DrawDialogFrame(const char* const (&lines)[4], const int (&columns)[4]) {
  const int fg = Settings.Foreground;
  const int bg = Settings.Background;
  OpenWindow(25, 6, 52, 15, fg, bg, 1);
  for (int i = 0; i < 4; ++i) WriteAt(columns[i], 7 + i, fg, bg, lines[i]);
  WriteAt(31, 14, fg, bg, "Press ESC to exit");
}

}  // namespace

void AlignLabelMenu() {
  ListMenuRecord menu;
  FillAlignMenu(menu);
  int pick = 1;
  BeginPrintJob();
  for (;;) {
    bool escaped = false;
    ListMenu(menu, 1, pick, escaped);
    if (escaped) break;
    if (pick == 1) {
      PrintPattern();
    } else if (pick == 2) {
      DelayMs(MenuFeedWaitMs);
      PaperFeed(1);
    } else if (pick == 3) {
      NextLabel();
      break;
    }
    // The jobs inside the commands are nested and do not clear the failure flag, so a write
    // rejected in one of them is still seen here.
    if (PrinterWriteFailed()) break;
  }
  EndPrintJob();
}

void PrintPattern() {
  BeginPrintJob();
  PutByte(0x1B);
  PutByte(Settings.GraphicsModeChar);
  PutByte(0x80);  // 128 columns
  PutByte(0x00);
  PutByte(0xFF);  // the stroke down the left edge
  // With the stroke before them these make the 128 columns that the header announced. The printer
  // takes that many bytes as dots, so the two counts must change together.
  for (int i = 0; i < 127; ++i) PutByte(0x80);  // the head's top dot
  if (!PrinterWriteFailed()) {
    DelayMs(FeedStepWaitMs);
    PaperFeed(1);
  }
  EndPrintJob();
}

// Feeds one label pitch in steps that each fit the single spacing byte. With an Aspect of 1 the
// 648 units go out as 255 + 255 + 138; with 180/216 the total is 540, sent as 255 + 255 + 30.
void NextLabel() {
  int64_t total = Real6Round(Real6Mul(Real6FromInt(LabelPitchUnits), Settings.Aspect));
  if (total > MaxPitch) total = MaxPitch;
  if (total < 0) total = 0;
  const int64_t full = total / MaxFeedStep;
  const int64_t rest = total % MaxFeedStep;
  BeginPrintJob();
  for (int64_t i = 0; i < full && !PrinterWriteFailed(); ++i) {
    PaperFeed(MaxFeedStep);
    if (!PrinterWriteFailed()) DelayMs(FeedStepWaitMs);
  }
  // The rest is at most 254, so the cast loses nothing; a rest of 0 needs no feed.
  if (rest > 0 && !PrinterWriteFailed()) PaperFeed(uint8_t(rest));
  EndPrintJob();
}

void MicrofeedCommand() { PaperFeed(1); }

char ModeCharDialog() {
  static const char* const lines[4] = {"Enter the character for", "your printer's 1920",
                                       "Bit-Image Graphics Mode.", "See LABLET.DOC for help."};
  static const int columns[4] = {27, 29, 27, 27};
  std::string text(1, char(Settings.GraphicsModeChar));
  DrawDialogFrame(lines, columns);
  bool escaped = false;
  EditField(37, 12, 1, Settings.HiForeground, Settings.HiBackground, text, escaped);
  // Esc and an emptied field both keep the current character.
  const char result = (escaped || text.empty()) ? char(Settings.GraphicsModeChar) : text[0];
  CloseWindow();
  return result;
}

int16_t AspectDenominator(Real6 aspect) {
  const int64_t n = Real6Round(Real6Mul(Real6FromInt(216), aspect));
  // The limits are applied to the 64-bit value, as a cast of a larger one would not keep it. An
  // aspect of 180/216 gives 180.
  if (n > 32767) return 32767;
  if (n < -32768) return -32768;
  return int16_t(n);
}

int CalibratedLineUnit(Real6 aspect) {
  const int n = AspectDenominator(aspect);
  return n >= 100 && n <= 216 ? n : 216;
}

// Repeats until the entry is within 100 to 216 or Esc is pressed. The text lives outside the loop,
// so a refused entry is still there to correct. Esc returns the current aspect rounded to a whole
// denominator.
Real6 AspectDialog() {
  static const char* const lines[4] = {"Enter the denominator", "for your printer's",
                                       "\"ESC 3\" code.", "See LABLET.DOC for help."};
  static const int columns[4] = {28, 30, 33, 27};
  int n = AspectDenominator(Settings.Aspect);
  std::string text = IntToStr(n);
  for (;;) {
    DrawDialogFrame(lines, columns);
    bool escaped = false;
    EditField(37, 12, 3, Settings.HiForeground, Settings.HiBackground, text, escaped);
    if (escaped) {
      CloseWindow();
      break;
    }
    const int32_t v = StrToInt(text);
    if (v >= 100 && v <= 216) {
      n = v;
      CloseWindow();
      break;
    }
    ShowUntilKey(20, 12, 15, 4, "The value must be between 100 and 216!");
    // The next pass opens the window anew, so this one is closed first.
    CloseWindow();
  }
  return Real6Div(Real6FromInt(n), Real6FromInt(216));
}

}  // namespace lablet
