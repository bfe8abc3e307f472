/*
 * Tests the printer output layer from number formatting up to whole jobs. The first group scripts
 * the status byte, the clock and the keys to drive the readiness wait and its windows; the
 * PrinterPortTest group removes the scripted status so that files, devices, pipes and previews
 * answer for themselves. A PaperFeed outside BeginPrintJob and EndPrintJob is a job of its own,
 * which is why single feeds can open windows, start commands or render previews. Window contents
 * are checked inside the key callbacks, since the windows are closed again when the call returns.
 */
#include "printing/printer_channel.hpp"

#include <sys/stat.h>

#include "platform/runtime/notice.hpp"
#include "platform/screen/keys.hpp"
#include "printing/label_job.hpp"
#include "printing/printing_fixture.hpp"

namespace lablet::testing {
namespace {

using PrinterChannelTest = PrintingTest;

// The tests read exactly as many screen cells as these texts have characters, 45 and 40, so a
// changed wording needs new lengths in the At calls.
const char* const NotReadyLine = "My circuits tell me the printer is not ready.";
const char* const FailedLine = "My circuits tell me the printer stopped.";

TEST_F(PrinterChannelTest, PutNumberPadsOnTheLeftAndNeverCuts) {
  // The width is a minimum: 123456 in 7 gets one space, 12345678 in 7 keeps all its digits, and 0
  // adds nothing. The numbers go out back to back, so one wrong pad shifts everything after it.
  struct Case { int64_t value; int width; const char* sent; };
  const Case cases[] = {
      {7, 0, "7"}, {123456, 7, " 123456"}, {12345678, 7, "12345678"},
      {-5, 4, "  -5"}, {0, 0, "0"}, {1991, 0, "1991"},
  };
  std::string expected;
  for (const Case& c : cases) {
    PutNumber(c.value, c.width);
    expected += c.sent;
  }
  EXPECT_EQ(Sent(), expected);
}

TEST_F(PrinterChannelTest, PutWholeRoundsHalvesAwayFromZero) {
  struct Case { double value; int width; const char* sent; };
  // 1457664 / 1024 is 1423.5, a real disk size that lands on a half; -2.5 shows that the sign does
  // not turn the rounding towards zero.
  const Case cases[] = {
      {2.5, 0, "3"}, {1457664.0 / 1024.0, 5, " 1424"}, {354.0, 5, "  354"},
      {2.4, 0, "2"}, {-2.5, 0, "-3"}, {0.0, 5, "    0"},
  };
  std::string expected;
  for (const Case& c : cases) {
    PutWhole(Real6FromDouble(c.value), c.width);
    expected += c.sent;
  }
  EXPECT_EQ(Sent(), expected);
}

TEST_F(PrinterChannelTest, PutTextSendsTheBytesAsStoredAndEndLineSendsCrLf) {
  // The explicit length keeps the zero byte and the Z after it, which a plain C string would drop.
  PutText(std::string("A\xB3\0Z", 4));
  EndLine();
  EXPECT_EQ(Sent(), std::string("A\xB3\0Z\r\n", 6));
}

TEST_F(PrinterChannelTest, PaperFeedSendsEsc3AndTheLineEnd) {
  PaperFeed(255);
  PaperFeed(1);
  EXPECT_EQ(Sent(), Feed(255) + Feed(1));
  EXPECT_TRUE(clock.waits.empty());
}

TEST_F(PrinterChannelTest, OnlyStatus90hIsReady) {
  // The whole byte must match: 0x98 and 0xB0 contain all the bits of 0x90 and are still not ready.
  const std::pair<uint8_t, bool> cases[] = {{0x90, true},  {0xD0, false}, {0x10, false},
                                            {0x98, false}, {0xB0, false}, {0x80, false},
                                            {0x00, false}};
  for (const auto& [byte, ready] : cases) {
    status = byte;
    EXPECT_EQ(PrinterReady(), ready) << "status " << int(byte);
  }
}

TEST_F(PrinterChannelTest, NoPrinterCheckSendsAtOnceWhateverThePortSays) {
  NoPrinterCheck = true;
  status = 0x00;
  PaperFeed(18);
  EXPECT_EQ(Sent(), Feed(18));
  EXPECT_TRUE(clock.waits.empty());
  EXPECT_EQ(OpenWindowCount(), 0);
}

TEST_F(PrinterChannelTest, PrinterReadyDuringTheWaitShowsNoWindow) {
  status = 0x10;
  // The status is read again after the 5000 wait, so a printer that recovers in that time gets its
  // bytes without a window.
  clock.on_wait = [this](unsigned) { status = 0x90; };
  PaperFeed(1);  // a key read here would fail the test: no keys are scripted
  EXPECT_EQ(clock.waits, std::vector<unsigned>{5000});
  EXPECT_EQ(Sent(), Feed(1));
}

TEST_F(PrinterChannelTest, NotReadyDialogAnswersZeroOrTheKeyPressed) {
  struct Case { bool ready_after_wait; int key; int result; };
  // Zero means the printer became ready during the wait and no window opened. Otherwise the key's
  // own code comes back, and it is the caller that treats 27 as giving up.
  const Case cases[] = {{true, 0, 0}, {false, KeyEsc, 27}, {false, 'x', 'x'}, {false, KeyEnter, 13}};
  for (const Case& c : cases) {
    clock.waits.clear();
    status = 0x00;
    clock.on_wait = [&](unsigned) { status = c.ready_after_wait ? 0x90 : 0x00; };
    int windows = 0;
    OnKeyWait([&] {
      ++windows;
      return c.key;
    });
    EXPECT_EQ(PrinterNotReadyDialog(), c.result) << c.key;
    EXPECT_EQ(clock.waits, std::vector<unsigned>{5000}) << c.key;
    EXPECT_EQ(windows, c.ready_after_wait ? 0 : 1) << c.key;
    EXPECT_EQ(OpenWindowCount(), 0);
  }
  EXPECT_FALSE(TargetFileExists());
}

TEST_F(PrinterChannelTest, EscInTheNotReadyWindowSendsNothingAtAll) {
  status = 0xD0;
  // Kept to prove that closing the window puts back the screen row it covered.
  const std::string before = Row(12);
  std::string shown;
  OnKeyWait([&] {
    shown = At(18, 12, 45);
    EXPECT_EQ(AttrAt(18, 12), MakeAttr(15, 4));
    // A single-line frame from (16, 11) to (64, 17), white on red.
    EXPECT_EQ(At(16, 11, 1) + At(64, 11, 1) + At(16, 17, 1) + At(64, 17, 1), "\xDA\xBF\xC0\xD9");
    EXPECT_EQ(At(17, 11, 1), "\xC4");
    EXPECT_EQ(At(16, 12, 1), "\xB3");
    EXPECT_EQ(AttrAt(16, 11), MakeAttr(15, 4));
    EXPECT_EQ(AttrAt(63, 16), MakeAttr(15, 4));
    EXPECT_EQ(At(15, 11, 1) + At(65, 17, 1), "  ") << "nothing drawn outside the frame";
    EXPECT_EQ(At(18, 14, 36), "Please make it so, then press a key.");
    EXPECT_EQ(At(18, 16, 19), "Press ESC to abort.");
    return int(KeyEsc);
  });
  PaperFeed(255);
  EXPECT_EQ(shown, NotReadyLine);
  EXPECT_EQ(clock.waits, std::vector<unsigned>{5000});
  EXPECT_FALSE(TargetFileExists());
  EXPECT_EQ(Row(12), before);
  EXPECT_EQ(OpenWindowCount(), 0);
}

TEST_F(PrinterChannelTest, AnyOtherKeyWaitsAgainAndTheWindowRepeats) {
  status = 0x00;
  int windows = 0;
  OnKeyWait([&] {
    EXPECT_EQ(At(18, 12, 45), NotReadyLine);
    // The status turns ready while the third window is open. The check after that key succeeds, so
    // there are three waits and not four, and the feed is sent once.
    if (++windows == 3) status = 0x90;
    return int('x');
  });
  PaperFeed(36);
  EXPECT_EQ(windows, 3);
  EXPECT_EQ(clock.waits, (std::vector<unsigned>{5000, 5000, 5000}));
  EXPECT_EQ(Sent(), Feed(36));
}

TEST_F(PrinterChannelTest, AReaderThatHasGoneAwayEndsTheJobWithTheFailureWindow) {
  // The shell closes its own standard input, which leaves the pipe without a reader while the
  // command may still be running.
  UseTarget("|exec 0<&-");
  NoPrinterCheck = true;
  BeginPrintJob();
  PutByte(0x1B);  // starts the command
  // Until the reader is really gone, the pipe could still take "more" and the write would not
  // fail.
  ASSERT_TRUE(WaitForReaderGone());
  PutText("more");
  // The failure lasts for the rest of the job: the feed that follows neither sends nor waits, and
  // the window appears only at EndPrintJob. The next job clears it.
  EXPECT_TRUE(PrinterWriteFailed());
  PaperFeed(1);  // nothing more of the job is sent, and no wait is made
  EXPECT_TRUE(clock.waits.empty());

  int windows = 0;
  OnKeyWait([&] {
    ++windows;
    EXPECT_EQ(At(18, 12, 40), FailedLine);
    EXPECT_EQ(AttrAt(18, 12), MakeAttr(15, 4));
    return int(KeyEnter);
  });
  EndPrintJob();
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(OpenWindowCount(), 0);

  // The next job starts afresh.
  UseTarget((scratch / "out.prn").string());
  PaperFeed(2);
  EXPECT_FALSE(PrinterWriteFailed());
  EXPECT_EQ(Sent(), Feed(2));
}

TEST_F(PrinterChannelTest, ATargetThatCannotBeOpenedIsNotReadyAndSlashNGivesTheFailureWindow) {
  // With no scripted source the status comes from the target itself, and a file in a missing
  // folder cannot be opened. With NoPrinterCheck the same fault surfaces at the write instead, as
  // the failure window, and the folder is not created.
  SetPrinterStatusSource(nullptr);
  UseTarget((scratch / "missing" / "out.prn").string());
  EXPECT_FALSE(PrinterReady());

  NoPrinterCheck = true;
  std::string shown;
  OnKeyWait([&] {
    shown = At(18, 12, 40);
    return int(' ');
  });
  PaperFeed(1);
  EXPECT_EQ(shown, FailedLine);
  EXPECT_FALSE(std::filesystem::exists(scratch / "missing"));
}

TEST_F(PrinterChannelTest, AWriteThatTheDeviceRejectsStopsTheLabelAndTheProgramGoesOn) {
  struct stat st {};
  if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full";
  SetPrinterStatusSource(nullptr);
  // Opening this device succeeds and only the writes fail, so the error shows up later than with a
  // missing folder. Two windows for two feeds show that the second job tries afresh.
  UseTarget("/dev/full");  // every write fails as on a full disk
  NoPrinterCheck = true;
  int windows = 0;
  OnKeyWait([&] {
    ++windows;
    EXPECT_EQ(At(18, 12, 40), FailedLine);
    return int(KeyEnter);
  });
  PaperFeed(1);
  PaperFeed(2);
  EXPECT_EQ(windows, 2) << "one window for each command";
}

// ---- The port ------------------------------------------------------------------------------

class PrinterPortTest : public PrintingTest {
 protected:
  void SetUp() override {
    PrintingTest::SetUp();
    SetPrinterStatusSource(nullptr);
  }
};

TEST_F(PrinterPortTest, ParallelStatusRegisterBecomesThePcByte) {
  // Each pair fits one rule: drop the low three bits, then flip 0x40 and 0x08. So 0xDF becomes
  // 0xD8, and 0xD8 ^ 0x48 is 0x90.
  const std::pair<int, uint8_t> cases[] = {
      {0xD8, 0x90},  // idle: not busy, no ack, selected, no error
      {0xDF, 0x90},  // the unused low bits do not count
      {0x58, 0x10},  // busy
      {0x98, 0xD0},  // acknowledge line active
      {0xF8, 0xB0},  // paper out
      {0xD0, 0x98},  // error line active
      {0xC8, 0x80},  // not selected
  };
  for (const auto& [raw, pc] : cases) EXPECT_EQ(PcStatusFromParallelPort(raw), pc) << "raw " << raw;
}

TEST_F(PrinterPortTest, UsbPortStatusBecomesThePcByte) {
  // In these pairs 0x08 is flipped and 0x80 is set: 0x18 gives 0x90, and 0x00 gives 0x88.
  const std::pair<int, uint8_t> cases[] = {
      {0x18, 0x90},  // healthy
      {0x38, 0xB0},  // paper empty
      {0x10, 0x98},  // error
      {0x08, 0x80},  // not selected
      {0x00, 0x88},
  };
  for (const auto& [raw, pc] : cases) EXPECT_EQ(PcStatusFromUsbPrinter(raw), pc) << "raw " << raw;
}

TEST_F(PrinterPortTest, ADeviceThatDoesNotAnswerTheStatusQueryIsNotReady) {
  struct stat st {};
  if (stat("/dev/null", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/null";
  // The null device takes any write but has no printer status to give, so being writable is not
  // enough for a device to count as ready.
  UseTarget("/dev/null");
  EXPECT_NE(PrinterStatusByte(), 0x90);
  EXPECT_FALSE(PrinterReady());
}

TEST_F(PrinterPortTest, AFileIsCreatedOnlyByTheFirstByteAndThenAppendedTo) {
  // A file that does not exist yet is ready as long as it could be made. Asking for the status, or
  // running a job without bytes, must not create it.
  EXPECT_EQ(PrinterStatusByte(), 0x90);
  PrinterBeginJob();
  EXPECT_EQ(PrinterEndJob(), "");
  EXPECT_FALSE(TargetFileExists());

  { std::ofstream(scratch / "out.prn", std::ios::binary) << "old"; }
  PaperFeed(1);
  PaperFeed(2);
  EXPECT_EQ(Sent(), "old" + Feed(1) + Feed(2));
}

TEST_F(PrinterPortTest, EachPrimitiveLeavesAtOnceUnlessWholeJobsAreAskedFor) {
  // Interactively every primitive's bytes are in the file before it returns.
  BeginPrintJob();
  PutText("AB");
  EXPECT_EQ(Sent(), "AB");
  EndLine();
  EXPECT_EQ(Sent(), "AB\r\n");
  EndPrintJob(false);

  // A program of label files gets each job whole when it ends, and a file it cannot write
  // fails the job then.
  SetWholeJobFiles(true);
  // Removed so that its absence after PutText proves the bytes are being held back until the job
  // ends.
  std::filesystem::remove(scratch / "out.prn");
  BeginPrintJob();
  PutText("CD");
  EndLine();
  EXPECT_FALSE(TargetFileExists());
  EndPrintJob(false);
  EXPECT_FALSE(PrinterLastJobFailed());
  EXPECT_EQ(Sent(), "CD\r\n");
  UseTarget((scratch / "no-such-folder" / "out.prn").string());
  BeginPrintJob();
  PutText("EF");
  EndPrintJob(false);
  EXPECT_TRUE(PrinterLastJobFailed());
  SetWholeJobFiles(false);
}

TEST_F(PrinterPortTest, AFileThatCannotBeWrittenIsNotReady) {
  UseTarget(scratch.string());  // a folder
  EXPECT_NE(PrinterStatusByte(), 0x90);

  UseTarget((scratch / "out.prn").string());
  { std::ofstream(scratch / "out.prn") << ""; }
  std::filesystem::permissions(scratch / "out.prn", std::filesystem::perms::owner_read);
  // Root may write to a read-only file, so the expectation applies only where the system really
  // denies access.
  if (access((scratch / "out.prn").c_str(), W_OK) != 0) {
    EXPECT_NE(PrinterStatusByte(), 0x90);  // unless running as root
  }
}

TEST_F(PrinterPortTest, EveryCommandThatPrintsIsOneRunOfThePipe) {
  // Each run names its file after the number of job files already there: 0, then 1, then 2. The
  // names are relative, so the command has to run in the scratch folder, where the files are
  // looked up.
  UseTarget("|n=$(ls job-* 2>/dev/null | wc -l); cat > job-$n");
  PaperFeed(1);
  PaperFeed(2);
  BeginPrintJob();
  PutText("one job");
  PaperFeed(3);
  EndPrintJob();
  auto read = [&](const char* name) {
    std::ifstream in(scratch / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(read("job-0"), Feed(1));
  EXPECT_EQ(read("job-1"), Feed(2));
  EXPECT_EQ(read("job-2"), "one job" + Feed(3));
  EXPECT_FALSE(std::filesystem::exists(scratch / "job-3"));
}

TEST_F(PrinterPortTest, AFailingCommandIsReportedAtTheEndOfItsJob) {
  // cat takes all the input first, so the writes succeed and only the exit status betrays the
  // failure. The reason shown is the command's error output; a command that prints none is
  // reported by its status number, as the row 25 test expects.
  UseTarget("|cat > /dev/null; echo 'no such printer' >&2; exit 3");
  std::string shown;
  OnKeyWait([&] {
    shown = ScreenRowText(12);
    return int(KeyEnter);
  });
  BeginPrintJob();
  PutText("label");
  EXPECT_EQ(EndPrintJob(), "The print command failed: no such printer");
  EXPECT_NE(shown.find("The print command failed: no such printer"), std::string::npos);
}

TEST_F(PrinterPortTest, APreviewRendersEachJobAndSaysWhere) {
  std::vector<std::vector<uint8_t>> jobs;
  std::string folder;
  SetPreviewRenderer([&](const std::vector<uint8_t>& stream, const std::string& dir) {
    jobs.push_back(stream);
    folder = dir;
    return "Label written to " + dir + "/label-0001.png";
  });
  UseTarget("preview:" + (scratch / "pics").string());

  std::string shown;
  OnKeyWait([&] {
    shown = ScreenRowText(12);
    return int(KeyEnter);
  });
  PaperFeed(5);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(std::string(jobs[0].begin(), jobs[0].end()), Feed(5));
  EXPECT_EQ(folder, (scratch / "pics").string());
  EXPECT_NE(shown.find("Label written to"), std::string::npos);
  EXPECT_EQ(OpenWindowCount(), 0);

  // A job that sends nothing renders nothing.
  status = 0x00;
  // Scripting the status again makes the feed wait, and Esc then ends the job before its first
  // byte. The renderer must not be called for it, so the count stays at 1.
  SetPrinterStatusSource([this] { return status; });
  OnKeyWait([] { return int(KeyEsc); });
  PaperFeed(5);
  EXPECT_EQ(jobs.size(), 1u);
}

TEST_F(PrinterChannelTest, ALongMessageKeepsItsFileNameAndGivesUpTheMiddleOfItsPath) {
  std::string shown;
  OnKeyWait([&] {
    shown = ScreenRowText(12);
    return int(KeyEnter);
  });
  ShowPrinterMessage("Label written to /home/someone/work/a-very-long-folder-name-for-labels/"
                     "another-folder/labels/label-0001.png");
  // The folders between /home and another-folder give way to "...". The frame characters in the
  // pattern show that the window is exactly as wide as the shortened text and a space on each
  // side.
  EXPECT_NE(shown.find("\xB3 Label written to /home/.../another-folder/labels/label-0001.png \xB3"), std::string::npos)
      << shown;
  EXPECT_EQ(OpenWindowCount(), 0);
}

TEST_F(PrinterPortTest, MalformedTargetsAreRefusedWithAReason) {
  for (const char* target : {"", "|", "|  ", "preview:"}) {
    std::string error;
    EXPECT_FALSE(SetPrinterTarget(target, error)) << target;
    EXPECT_FALSE(error.empty()) << target;
  }
  // A refused target leaves the previous one in force.
  EXPECT_EQ(PrinterTarget(), (scratch / "out.prn").string());
}

// Every text row 25 is given while a command prints, in order.
std::vector<std::string> row25_seen;

TEST_F(PrinterPortTest, Row25SaysWhereAJobGoesWhileItRunsAndHowItEnded) {
  struct Case {
    const char* what;
    std::string target;
    bool no_check;                      // "/N": no readiness wait
    std::vector<std::string> notices;   // TARGET stands for the target
    int windows;                        // windows that wait for a key
  };
  const std::string dir = scratch.string();
  // Where the readiness wait itself fails, the only notice is the reason, since printing never
  // began. With no_check the same missing folder is met after "Printing to" has been shown. The
  // preview opens a window even on success, to say where the picture went.
  const Case cases[] = {
      {"a file", dir + "/label.prn", false, {"Printing to TARGET...", "Label sent to TARGET"}, 0},
      {"a print command", "|cat > " + dir + "/piped.prn", false,
       {"Printing to TARGET...", "Label sent to TARGET"}, 0},
      {"a print command that fails", "|cat > /dev/null; exit 3", false,
       {"Printing to TARGET...", "The print command ended with status 3."}, 1},
      {"a preview", "preview:" + dir + "/labels", false, {"Printing to TARGET...", "Label sent to TARGET"}, 1},
      {"a file that cannot be made", dir + "/nofolder/label.prn", true,
       {"Printing to TARGET...", "Printing to TARGET stopped: cannot open it: no such file"}, 1},
      {"a file whose folder is gone, waited for", dir + "/nofolder/label.prn", false,
       {"TARGET cannot be made in " + dir + "/nofolder: no such file"}, 1},
      {"a device that is no printer", "/dev/null", false,
       {"/dev/null is no printer port: it gives no printer status"}, 1},
  };
  SetPreviewRenderer([](const std::vector<uint8_t>&, const std::string& d) { return "Label written to " + d + "/label-0001.png"; });
  SetNoticePainter([] { row25_seen.push_back(HasNotice() ? CurrentNotice() : ""); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseTarget(c.target);
    NoPrinterCheck = c.no_check;
    // Cleared before row25_seen is emptied, so a repaint caused by the clearing is not counted as
    // part of the case.
    ClearNotice();
    row25_seen.clear();
    int windows = 0;
    OnKeyWait([&] {
      ++windows;
      return int(KeyEsc);  // gives up where the window offers it, goes on where it does not
    });
    PrintLabel();
    std::vector<std::string> want = c.notices;
    // Each pass searches from the start again, so a target must not itself contain the word
    // TARGET, or the replacing would never end.
    for (std::string& n : want)
      for (size_t at; (at = n.find("TARGET")) != std::string::npos;) n.replace(at, 6, c.target);
    EXPECT_EQ(row25_seen, want);
    EXPECT_EQ(windows, c.windows);
  }
  // Taken out again so that later notices are no longer recorded in row25_seen.
  SetNoticePainter(nullptr);
}

}  // namespace
}  // namespace lablet::testing
