/*
 * Scripted keys drive the alignment menu, its commands and the two calibration dialogs, and the
 * tests check the bytes that reach the print target, the waits asked of the test clock and the
 * text and colours on the screen. Queued keys are used first; once they run out, the OnKeyWait
 * handler is called and its return value is the next key. The handler is also where the screen is
 * inspected, since the windows are closed by the time the call under test returns. Aspects are
 * handled as fractions of 216 throughout.
 */
#include "printing/alignment.hpp"

#include "platform/screen/keys.hpp"
#include "printing/printing_fixture.hpp"

namespace lablet::testing {
namespace {

using AlignmentTest = PrintingTest;

// Built with the same Real6 division for each expected value, so aspects can be compared for exact
// equality and not within a tolerance.
Real6 Over216(int n) { return Real6Div(Real6FromInt(n), Real6FromInt(216)); }

// The corner mark is a bit image of 128 columns: the two bytes after the mode letter are the
// count, low byte first (0x80 + 0 x 256). One full column of 0xFF and 127 columns of 0x80, a
// single dot each, make up exactly that count; with any other number the printer would take later
// bytes as graphics or print graphics as text.
std::string Mark(char mode = 'Z') {
  return Bytes({0x1B, mode, 0x80, 0x00, 0xFF}) + std::string(127, '\x80');
}

TEST_F(AlignmentTest, MicrofeedChosenThreeTimesKeepsTheBarOnIt) {
  const std::string before = Row(10);
  // One Down moves the bar to Microfeed. If the bar went back to the first item after a choice,
  // the second Enter would send a corner mark instead of a feed.
  Keys({KeyDown, KeyEnter, KeyEnter, KeyEnter, KeyEsc});
  AlignLabelMenu();
  EXPECT_EQ(Sent(), Feed(1) + Feed(1) + Feed(1));
  // The wait of 200 after a feed belongs to the menu; MicrofeedCommand sends the same feed with
  // none.
  EXPECT_EQ(clock.waits, (std::vector<unsigned>{200, 200, 200}));
  EXPECT_EQ(keys().KeysLeft(), 0u);
  // Row 10 lies under the menu's window, so this shows that the screen beneath was put back.
  EXPECT_EQ(Row(10), before);
}

TEST_F(AlignmentTest, TheMenuShowsItsTitleAndItems) {
  Settings.Foreground = 2;
  Settings.Background = 1;
  Settings.HiForeground = 14;
  Settings.HiBackground = 5;
  std::vector<std::string> rows;
  std::vector<std::vector<uint8_t>> attrs;
  OnKeyWait([&] {
    // The whole screen is copied while the menu is still open. Rows and columns count from 1 on
    // the screen but from 0 in the copies, hence the - 1 in shown_attr and the + 1 after each
    // find.
    for (int row = 1; row <= ScreenRows; ++row) {
      rows.push_back(Row(row));
      attrs.emplace_back();
      for (int col = 1; col <= ScreenColumns; ++col) attrs.back().push_back(AttrAt(col, row));
    }
    return int(KeyEsc);
  });
  // The attribute shown at (col, row) while the menu waited.
  auto shown_attr = [&](int col, int row) { return attrs[size_t(row - 1)][size_t(col - 1)]; };
  AlignLabelMenu();
  EXPECT_FALSE(TargetFileExists());
  ASSERT_EQ(rows.size(), size_t(ScreenRows));

  // A double-line frame from row 8, centred across the screen; the headings on the first two
  // rows inside it, a blank row, then one item a row.
  const size_t left = rows[7].find('\xC9');
  const size_t right = rows[7].find('\xBB');
  ASSERT_NE(left, std::string::npos);
  ASSERT_NE(right, std::string::npos);
  // The margins are left and 79 - right, both unsigned, so the smaller is taken from the larger to
  // avoid wrapping round. A difference of 1 is allowed for a frame that cannot be centred exactly.
  EXPECT_LE(left > 79 - right ? left - (79 - right) : (79 - right) - left, 1u) << rows[7];
  const std::pair<int, const char*> texts[] = {{9, "Align Label Menu"}, {10, "   ESC to exit  "},
                                               {12, "Print Pattern"},   {13, "Microfeed"},
                                               {14, "Next Label"}};
  for (const auto& [row, text] : texts)
    EXPECT_NE(rows[size_t(row - 1)].find(text), std::string::npos) << row << " " << text;

  // One blank column and the pointer's column between the frame and an item.
  const int item_col = int(rows[11].find("Print Pattern")) + 1;
  EXPECT_EQ(item_col, int(left) + 1 + 3);
  EXPECT_EQ(shown_attr(item_col, 12), MakeAttr(14, 5)) << "the highlighted item";
  EXPECT_EQ(shown_attr(item_col, 13), MakeAttr(2, 1));
  EXPECT_EQ(shown_attr(item_col, 14), MakeAttr(2, 1));
  // Title and frame mix the two colour pairs: the highlight foreground on the plain background.
  EXPECT_EQ(shown_attr(int(rows[8].find("Align Label Menu")) + 1, 9), MakeAttr(14, 1)) << "the title";
  EXPECT_EQ(shown_attr(int(left) + 1, 8), MakeAttr(14, 1)) << "the frame";
}

TEST_F(AlignmentTest, PrintPatternSendsTheCornerMarkThenAMicrofeed) {
  Settings.GraphicsModeChar = 'L';
  Keys({KeyEnter, KeyEnter, KeyEsc});
  AlignLabelMenu();
  // Two Enters without a Down give the pair twice, so the bar stays on Print Pattern as well. The
  // one wait in each pair is 500.
  EXPECT_EQ(Sent(), Mark('L') + Feed(1) + Mark('L') + Feed(1));
  EXPECT_EQ(clock.waits, (std::vector<unsigned>{500, 500}));
}

TEST_F(AlignmentTest, PrintPatternWritesTheMarkWithoutAReadinessTest) {
  // With this status the printer counts as not ready. The mark goes out all the same; only the
  // feed after it tests the status, waits 5000 and opens the window, where Esc drops the feed.
  status = 0x00;
  OnKeyWait([] { return int(KeyEsc); });  // Esc in the feed's window
  PrintPattern();
  EXPECT_EQ(Sent(), Mark());
  EXPECT_EQ(clock.waits, (std::vector<unsigned>{500, 5000}));
}

TEST_F(AlignmentTest, NextLabelFeedsOneLabelPitchAndClosesTheMenu) {
  struct Case { int denominator; std::string sent; std::vector<unsigned> waits; };
  // The total feed is three times the denominator, split into steps of at most 255 because the
  // step is a single byte: 3 x 216 = 648 = 255 + 255 + 138, and 3 x 100 = 300 = 255 + 45. The 500
  // waits fall between steps, so there is one fewer than there are feeds.
  const Case cases[] = {
      {216, Feed(255) + Feed(255) + Feed(138), {500, 500}},
      {180, Feed(255) + Feed(255) + Feed(30), {500, 500}},
      {100, Feed(255) + Feed(45), {500}},
  };
  for (const Case& c : cases) {
    // The earlier case's output is removed so that Sent() holds this case's bytes alone.
    std::filesystem::remove(scratch / "out.prn");
    clock.waits.clear();
    Settings.Aspect = Over216(c.denominator);
    Keys({KeyDown, KeyDown, KeyEnter});  // no Esc: Next Label leaves the menu
    AlignLabelMenu();
    EXPECT_EQ(Sent(), c.sent) << c.denominator;
    EXPECT_EQ(clock.waits, c.waits) << c.denominator;
  }
}

TEST_F(AlignmentTest, EscInOneFeedOfNextLabelSkipsThatStepOnly) {
  int queries = 0;
  // The first two queries answer not ready and the later ones ready, so the first step alone meets
  // the window. Its 255 units are lost and not made up: 255 + 138 are sent out of 648.
  SetPrinterStatusSource([&] { return uint8_t(++queries <= 2 ? 0x00 : 0x90); });
  OnKeyWait([] { return int(KeyEsc); });
  NextLabel();
  EXPECT_EQ(Sent(), Feed(255) + Feed(138));
  EXPECT_EQ(clock.waits, (std::vector<unsigned>{5000, 500, 500}));
}

TEST_F(AlignmentTest, ADamagedAspectStillEndsNextLabel) {
  Settings.Aspect = Real6FromDouble(1e30);
  NoPrinterCheck = true;
  NextLabel();
  // The denominator is held to 32767, so the loop is finite: 3 x 32767 = 98301 units make 385 full
  // steps and one of 126, which is 386 feeds of 5 bytes each.
  EXPECT_EQ(Sent().size(), size_t(5 * (3 * 32767 / 255 + 1)));
  // A negative aspect gives a negative distance. No step is sent, and the target file is not even
  // created.
  Settings.Aspect = Real6FromDouble(-3.0);
  std::filesystem::remove(scratch / "out.prn");
  NextLabel();
  EXPECT_FALSE(TargetFileExists());
}

TEST_F(AlignmentTest, AWriteFailureEndsTheMenuWithOneWindow) {
  // The shell command closes its own input, so writing to the pipe fails once the reader has gone.
  UseTarget("|exec 0<&-");
  NoPrinterCheck = true;
  // Holding the wait until the reader is gone makes the failure certain at the next write.
  // Otherwise the outcome would depend on how fast the shell starts.
  clock.on_wait = [](unsigned) { EXPECT_TRUE(WaitForReaderGone()); };
  // There is no Esc here: the failure itself must end the menu, after the single window is
  // answered.
  Keys({KeyEnter});  // Print Pattern
  int windows = 0;
  OnKeyWait([&] {
    ++windows;
    EXPECT_EQ(At(18, 12, 40), "My circuits tell me the printer stopped.");
    return int(KeyEnter);
  });
  AlignLabelMenu();
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(OpenWindowCount(), 0);
}

TEST_F(AlignmentTest, MicrofeedCommandIsOneFeedWithoutAWait) {
  MicrofeedCommand();
  EXPECT_EQ(Sent(), Feed(1));
  EXPECT_TRUE(clock.waits.empty());
}

// ---- The dialogs ---------------------------------------------------------------------------

TEST(CalibratedLineUnitTest, ADenominatorTheDialogCouldSetElse216) {
  // Aspect 2 would mean a denominator of 432, and 0 means 0. Both lie outside 100..216 and fall
  // back to 216, just as 99 does; 100 itself is still accepted.
  const struct { Real6 aspect; int unit; } cases[] = {
      {Real6FromInt(1), 216},
      {Real6Div(Real6FromInt(180), Real6FromInt(216)), 180},
      {Real6Div(Real6FromInt(100), Real6FromInt(216)), 100},
      {Real6Div(Real6FromInt(99), Real6FromInt(216)), 216},
      {Real6FromInt(2), 216},
      {Real6FromInt(0), 216},
  };
  for (const auto& c : cases) EXPECT_EQ(CalibratedLineUnit(c.aspect), c.unit);
}

TEST_F(AlignmentTest, ModeCharDialogTakesTheTypedLetter) {
  struct Case { std::vector<int> keys; char result; };
  const Case cases[] = {
      {{'L', KeyEnter}, 'L'},  // the letter typed over the old one
      {{KeyBackspace, 'L', KeyEnter}, 'L'},
      {{KeyBackspace, KeyEnter}, 'Z'},  // an empty field keeps the letter
      {{KeyBackspace, 'L', KeyEsc}, 'Z'},
      {{KeyBackspace, '*', KeyEnter}, '*'},
  };
  // The dialog returns the letter and leaves Settings alone. The cases depend on that: the third
  // expects the old 'Z' although the first two returned 'L'.
  for (const Case& c : cases) {
    for (int k : c.keys) keys().PushKey(k);
    EXPECT_EQ(ModeCharDialog(), c.result);
    EXPECT_EQ(OpenWindowCount(), 0);
  }
}

TEST_F(AlignmentTest, ModeCharDialogShowsItsTextsAndTheLetter) {
  Settings.GraphicsModeChar = 'K';
  OnKeyWait([&] {
    EXPECT_EQ(At(27, 7, 23), "Enter the character for");
    EXPECT_EQ(At(29, 8, 19), "your printer's 1920");
    EXPECT_EQ(At(27, 9, 24), "Bit-Image Graphics Mode.");
    EXPECT_EQ(At(27, 10, 24), "See LABLET.DOC for help.");
    EXPECT_EQ(At(31, 14, 17), "Press ESC to exit");
    EXPECT_EQ(At(37, 12, 1), "K");
    return int(KeyEsc);
  });
  EXPECT_EQ(ModeCharDialog(), 'K');
}

// Both dialogs: a single-line frame from (25, 6) to (52, 15) in the plain colours, the field at
// (37, 12) in the highlight colours.
TEST_F(AlignmentTest, DialogsOpenTheirWindowAtTheSameCorners) {
  Settings.Foreground = 2;
  Settings.Background = 1;
  Settings.HiForeground = 14;
  Settings.HiBackground = 5;
  for (int which = 0; which < 2; ++which) {
    OnKeyWait([&] {
      EXPECT_EQ(At(25, 6, 1) + At(52, 6, 1) + At(25, 15, 1) + At(52, 15, 1), "\xDA\xBF\xC0\xD9") << which;
      // The cells just outside two opposite corners are blank, so the frame cannot be larger than
      // stated.
      EXPECT_EQ(At(24, 6, 1) + At(53, 15, 1), "  ") << which;
      EXPECT_EQ(AttrAt(25, 6), MakeAttr(2, 1)) << which;
      EXPECT_EQ(AttrAt(27, 10), MakeAttr(2, 1)) << which;
      EXPECT_EQ(AttrAt(31, 14), MakeAttr(2, 1)) << which;
      EXPECT_EQ(AttrAt(37, 12), MakeAttr(14, 5)) << which;
      return int(KeyEsc);
    });
    if (which == 0) {
      EXPECT_EQ(ModeCharDialog(), 'Z');
    } else {
      EXPECT_EQ(AspectDialog(), Over216(216));
    }
    EXPECT_EQ(OpenWindowCount(), 0);
  }
}

TEST_F(AlignmentTest, AspectDialogTakesDigitsTypedOverTheShownDenominator) {
  // The first digit typed replaces the shown 216; no Backspace is needed to clear the field.
  Type("180");
  Keys({KeyEnter});
  EXPECT_EQ(AspectDialog(), Over216(180));
}

TEST_F(AlignmentTest, AspectDialogAcceptsAValueTypedInTheNextRound) {
  Type("99");
  Keys({KeyEnter});
  uint8_t message_attr = 0;
  // Called when the refusal of 99 waits for a key. The space returned here dismisses the message,
  // and the keys queued meanwhile are read by the next round.
  OnKeyWait([&] {
    message_attr = AttrAt(20, 12);
    Type("120");  // typed over the 99 that the new round shows
    Keys({KeyEnter});
    return int(' ');
  });
  EXPECT_EQ(AspectDialog(), Over216(120));
  EXPECT_EQ(message_attr, MakeAttr(15, 4));
  EXPECT_EQ(OpenWindowCount(), 0);
}

TEST_F(AlignmentTest, AspectDialogAcceptsADenominatorFrom100To216) {
  std::string field;
  int waits = 0;
  // The screen is read at the first key wait; then the typed keys follow.
  OnKeyWait([&] {
    if (waits++ > 0) {
      ADD_FAILURE() << "the dialog asked for more keys";
      return int(KeyEsc);
    }
    field = At(37, 12, 3);
    EXPECT_EQ(At(28, 7, 21), "Enter the denominator");
    EXPECT_EQ(At(30, 8, 18), "for your printer's");
    EXPECT_EQ(At(33, 9, 13), "\"ESC 3\" code.");
    EXPECT_EQ(At(27, 10, 24), "See LABLET.DOC for help.");
    Keys({KeyBackspace, KeyBackspace});
    Type("180");
    Keys({KeyEnter});
    // This Backspace is delivered first and the two queued ones follow, three in all, which
    // empties the field of "216" before 180 is typed.
    return int(KeyBackspace);
  });
  EXPECT_EQ(AspectDialog(), Over216(180));
  EXPECT_EQ(field, "216");
  EXPECT_EQ(OpenWindowCount(), 0);
}

TEST_F(AlignmentTest, AspectDialogRefusesOtherValuesAndGoesRoundAgain) {
  for (const char* typed : {"99", "217", "", "x1", "-5"}) {
    Keys({KeyBackspace, KeyBackspace, KeyBackspace});
    Type(typed);
    Keys({KeyEnter});
    int waits = 0;
    std::string message, field;
    // The first wait is the refusal message, the second the reopened field. Esc there ends the
    // dialog, which would otherwise go round again.
    OnKeyWait([&] {
      if (waits++ == 0) {
        message = At(20, 12, 38);
        return int(' ');
      }
      field = At(37, 12, 3);
      return int(KeyEsc);
    });
    EXPECT_EQ(AspectDialog(), Over216(216)) << typed;
    EXPECT_EQ(message, "The value must be between 100 and 216!") << typed;
    EXPECT_EQ(field, JustifyLeft(typed, 3)) << "the text stays as typed";
    EXPECT_EQ(OpenWindowCount(), 0);
  }
}

TEST_F(AlignmentTest, AspectDialogEscKeepsTheDenominatorItOpenedWith) {
  // The refused 50 is still in the field when Esc is pressed, yet 216 is what comes back.
  Keys({KeyBackspace, KeyBackspace, KeyBackspace, '5', '0', KeyEnter, ' ', KeyEsc});
  EXPECT_EQ(AspectDialog(), Over216(216));
}

TEST_F(AlignmentTest, AspectDialogShowsAndReturnsTheRoundedOrClampedDenominator) {
  struct Case { double aspect; int16_t n; const char* shown; };
  const Case cases[] = {
      {0.7, 151, "151"},          // no denominator gives 0.7 exactly
      {0.25, 54, "54 "},          // outside 100..216, shown unchanged
      {1e6, 32767, "327"},        // held to 16 bits
      {-1e6, -32768, "-32"},
  };
  // 0.7 x 216 = 151.2 is rounded to 151, so even Esc returns 151/216 and not the exact 0.7. The
  // range 100..216 is not applied on this path. The field is three columns wide, which is why
  // 32767 shows as "327" and -32768 as "-32".
  for (const Case& c : cases) {
    Settings.Aspect = Real6FromDouble(c.aspect);
    EXPECT_EQ(AspectDenominator(Settings.Aspect), c.n) << c.aspect;
    std::string field;
    OnKeyWait([&] {
      field = At(37, 12, 3);
      return int(KeyEsc);
    });
    EXPECT_EQ(AspectDialog(), Over216(c.n)) << c.aspect;
    EXPECT_EQ(field, c.shown) << c.aspect;
  }
}

}  // namespace
}  // namespace lablet::testing
