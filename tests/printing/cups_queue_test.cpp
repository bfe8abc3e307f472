// "cups:QUEUE" against a real scheduler started by the test: raw queues to a listener of the
// test's own, queues that are stopped, refusing or missing, a server that cannot be reached and
// one that does not answer, and the default destination.
#include "platform/printer/cups_queue.hpp"

#include <cups/cups.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/runtime/notice.hpp"
#include "platform/screen/keys.hpp"
#include "printing/alignment.hpp"
#include "printing/cups_scheduler.hpp"
#include "printing/label_job.hpp"
#include "printing/printing_fixture.hpp"

namespace lablet::testing {
namespace {

using ::testing::MatchesRegex;

// Exactly 45 characters, the length that the tests read from the screen at (18, 12).
const char* const NotReadyLine = "My circuits tell me the printer is not ready.";

// One scheduler serves the whole suite, since starting it is costly compared with a test. Queues
// added by one test therefore remain for the next, and each test uses a queue name of its own. The
// environment, by contrast, is saved and restored around each test.
class CupsQueueTest : public PrintingTest {
 protected:
  static void SetUpTestSuite() {
    base = new std::filesystem::path(MakeScratchDir("cupsd"));
    scheduler = new CupsScheduler;
    // A failed start cannot stop the suite from here, so it is recorded and SetUp fails each test
    // with it. The prefix keeps the text from being empty even when Start gave no detail.
    if (!scheduler->Start(*base, start_error)) start_error = "the scheduler: " + start_error;
  }

  static void TearDownTestSuite() {
    delete scheduler;
    scheduler = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(*base, ec);
    delete base;
  }

  void SetUp() override {
    PrintingTest::SetUp();
    // Stops before anything in the environment is changed. TearDown still runs after such a
    // failure and then finds `saved` empty.
    ASSERT_TRUE(start_error.empty()) << start_error;
    SetPrinterStatusSource(nullptr);
    for (const char* name : {"CUPS_SERVER", "LPDEST", "PRINTER", "HOME"}) {
      const char* value = std::getenv(name);
      // An unset variable is kept as nullopt, apart from one set to an empty string, so that
      // TearDown can unset it again.
      saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    UseServer(scheduler->Socket());
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    setenv("HOME", scratch.c_str(), 1);  // no lpoptions of the user's
    UseCupsQueues();
  }

  void TearDown() override {
    // The environment is restored before libcups is told to forget its server, so that the next
    // lookup reads the restored CUPS_SERVER.
    for (const auto& [name, value] : saved) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    cupsSetServer(nullptr);
    SetPrintSpooler({});
    ClearNotice();
    PrintingTest::TearDown();
  }

  // libcups reads CUPS_SERVER afresh once its own choice is cleared.
  static void UseServer(const std::string& server) {
    setenv("CUPS_SERVER", server.c_str(), 1);
    cupsSetServer(nullptr);
  }

  // Adds a raw queue that is enabled and accepting (-E) and delivers to the sink's port, so what
  // the sink receives is the job's bytes unfiltered. The sink must be listening first, because its
  // port goes into the device address. The ASSERT leaves only this helper; the calling test goes
  // on.
  static void AddQueue(const std::string& name, const ByteSink& sink) {
    std::string output;
    ASSERT_EQ(scheduler->Command("lpadmin -p " + name + " -v socket://127.0.0.1:" +
                                     std::to_string(sink.Port()) + "/?snmp=false -m raw -E",
                                 &output),
              0)
        << output;
  }

  // A label with something on it: a volume, sizes and names.
  void SetDisk() {
    DiskInfo.DiskSize = 1457664;
    DiskInfo.DiskFree = 1024;
    DiskInfo.VolumeId = "GAMES";
    DiskInfo.DiskTitle = "Arcade";
    SetList({"PACMAN.EXE", "README.TXT"});
    DiskInfo.FileCount = 2;
  }

  static std::filesystem::path* base;
  static CupsScheduler* scheduler;
  static std::string start_error;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

std::filesystem::path* CupsQueueTest::base = nullptr;
CupsScheduler* CupsQueueTest::scheduler = nullptr;
std::string CupsQueueTest::start_error;

TEST_F(CupsQueueTest, EachCommandThatPrintsIsOneRawJobWithTheBytesOfTheFileTarget) {
  ByteSink sink;
  AddQueue("labels", sink);
  SetDisk();
  // The first print goes to the fixture's file target and serves as the reference for the bytes
  // the queue must deliver.
  PrintLabel();
  const std::string label = Sent();
  // Guards the comparison below: two empty or cut-off streams would also be equal.
  ASSERT_GT(label.size(), 600u);

  UseTarget("cups:labels");
  PrintLabel();
  EXPECT_EQ(CurrentNoticeKind(), NoticeKind::Success);
  EXPECT_THAT(CurrentNotice(), MatchesRegex("Job labels-[0-9]+ queued on cups:labels"));
  ClearNotice();
  MicrofeedCommand();

  // Two commands must arrive as two separate jobs, in the order they were given, and not be joined
  // into one stream.
  const std::vector<std::string> jobs = sink.WaitForJobs(2);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0], label);
  EXPECT_EQ(jobs[1], Feed(1));
  EXPECT_EQ(OpenWindowCount(), 0);

  cups_job_t* list = nullptr;
  // Finished jobs have to be included, as the sink has already received both by now. The list
  // belongs to the caller and is released with cupsFreeJobs.
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, "labels", 0, CUPS_WHICHJOBS_ALL);
  ASSERT_EQ(count, 2);
  for (int i = 0; i < count; ++i) {
    EXPECT_STREQ(list[i].format, "application/vnd.cups-raw");
    EXPECT_STREQ(list[i].title, "Lablet");
  }
  cupsFreeJobs(count, list);
}

TEST_F(CupsQueueTest, ADisabledQueueBringsTheNotReadyWindowWithItsReasonOnRow25) {
  ByteSink sink;
  AddQueue("paused", sink);
  ASSERT_EQ(scheduler->Command("cupsdisable -r 'Out of labels' paused"), 0);
  UseTarget("cups:paused");
  SetDisk();
  int windows = 0;
  // Runs while the not-ready window is open. The sink must still be empty at this point, which
  // shows that the label was not handed over before the question was answered.
  OnKeyWait([&] {
    ++windows;
    EXPECT_EQ(At(18, 12, 45), NotReadyLine);
    EXPECT_EQ(CurrentNoticeKind(), NoticeKind::Failure);
    EXPECT_EQ(CurrentNotice(), "cups:paused is stopped (paused): Out of labels");
    EXPECT_EQ(sink.JobCount(), 0u);
    // Made ready while the window is up: the key prints the label.
    EXPECT_EQ(scheduler->Command("cupsenable paused"), 0);
    return int(KeyEnter);
  });
  PrintLabel();
  EXPECT_EQ(windows, 1);
  // A single wait of 5000 comes before the window, as with a directly attached printer; after
  // Enter the queue is ready and no second wait follows.
  EXPECT_EQ(clock.waits, (std::vector<unsigned>{5000}));
  ASSERT_EQ(sink.WaitForJobs(1).size(), 1u);
  // The reason is gone with the fault; the job's name took its place.
  EXPECT_THAT(CurrentNotice(), MatchesRegex("Job paused-[0-9]+ queued on cups:paused"));
}

TEST_F(CupsQueueTest, AMissingQueueIsNotReadyAndEscSendsNothing) {
  UseTarget("cups:nosuch");
  int windows = 0;
  OnKeyWait([&] {
    ++windows;
    EXPECT_EQ(At(18, 12, 45), NotReadyLine);
    EXPECT_EQ(CurrentNotice(),
              "cups:nosuch: no such queue on the CUPS server " + scheduler->Socket());
    return int(KeyEsc);
  });
  PrintLabel();
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(CurrentNoticeKind(), NoticeKind::Failure);  // row 25 keeps why nothing was printed
  EXPECT_EQ(OpenWindowCount(), 0);
}

TEST_F(CupsQueueTest, QueuesAndServersThatCannotTakeAJobAreNotReady) {
  ByteSink sink;
  AddQueue("closed", sink);
  ASSERT_EQ(scheduler->Command("cupsreject -r 'Full for today' closed"), 0);
  // Three faults in turn, each with its own wording: a queue that refuses jobs, a socket path that
  // does not exist, and a server that takes the connection but stays silent.
  const QueueState refusing = CupsQueueState("closed");
  EXPECT_FALSE(refusing.Ready);
  EXPECT_EQ(refusing.Reason, "cups:closed does not accept jobs: Full for today");

  const std::string missing = (scratch / "none.sock").string();
  UseServer(missing);
  const QueueState unreachable = CupsQueueState("closed");
  EXPECT_FALSE(unreachable.Ready);
  EXPECT_EQ(unreachable.Reason, "cups:closed: cannot reach the CUPS server " + missing +
                                    " (No such file or directory)");

  SilentServer silent;
  const std::string address = "127.0.0.1:" + std::to_string(silent.Port());
  UseServer(address);
  const QueueState silence = CupsQueueState("closed");
  EXPECT_FALSE(silence.Ready);
  EXPECT_EQ(silence.Reason, "cups:closed: the CUPS server " + address + " does not answer");
  std::string message;
  // Back to the missing socket, so that submitting directly meets the same fault as the state
  // query did and must report it in the same words.
  UseServer(missing);
  EXPECT_FALSE(CupsSubmitJob("closed", {0x0D, 0x0A}, message));
  EXPECT_EQ(message, unreachable.Reason);
}

TEST_F(CupsQueueTest, CupsAloneIsTheDefaultDestinationTheUsersChoiceFirst) {
  // Holds only while no earlier test has set a default on the shared scheduler.
  EXPECT_EQ(CupsQueueState("").Reason,
            "cups: no default queue on the CUPS server " + scheduler->Socket());
  ByteSink sink;
  AddQueue("chosen", sink);
  ASSERT_EQ(scheduler->Command("lpadmin -d chosen"), 0);
  EXPECT_TRUE(CupsQueueState("").Ready);
  UseTarget("cups:");
  PrintLabel();
  EXPECT_THAT(CurrentNotice(), MatchesRegex("Job chosen-[0-9]+ queued on cups:chosen"));
  EXPECT_EQ(sink.WaitForJobs(1).size(), 1u);

  // From here each source is added on top of the last, so each result shows which one wins: LPDEST
  // before PRINTER, PRINTER before lpoptions, and lpoptions before the server's default. The names
  // belong to no queue, so the reason reveals the choice without printing.
  const std::string nosuch = ": no such queue on the CUPS server " + scheduler->Socket();
  std::filesystem::create_directories(scratch / ".cups");
  // Only the Default line decides; the Dest line merely describes a queue. The instance "/wide" is
  // cut off, so the queue looked for is "mine".
  std::ofstream(scratch / ".cups" / "lpoptions") << "Dest chosen\nDefault mine/wide cpi=12\n";
  EXPECT_EQ(CupsQueueState("").Reason, "cups:mine" + nosuch);
  setenv("PRINTER", "theirs", 1);
  EXPECT_EQ(CupsQueueState("").Reason, "cups:theirs" + nosuch);
  setenv("LPDEST", "ours", 1);
  EXPECT_EQ(CupsQueueState("").Reason, "cups:ours" + nosuch);
  EXPECT_TRUE(CupsQueueState("chosen/instance").Ready);  // a named queue is taken as named
}

// Needs no scheduler, because JudgeQueue works on attributes passed in.
TEST(CupsQueueJudgeTest, ReasonsThatStopAJobMakeTheQueueNotReady) {
  struct Case {
    QueueAttributes queue;
    const char* reason;  // empty: ready
  };
  // Reasons ending in -report or -warning do not stop a job, while a bare reason or one ending in
  // -error does: "media-empty-warning" is ready, "media-empty" is not. Harmless reasons are passed
  // over to reach a blocking one, as with "toner-low-warning" before "offline". State 5 is
  // reported as stopped whatever the reasons say, and the printer's own message, if there is one,
  // follows after a colon.
  const Case cases[] = {
      {{3, true, {"none"}, ""}, ""},
      {{4, true, {"connecting-to-device", "toner-low-report"}, "printing"}, ""},
      {{3, true, {"media-empty-warning", "offline-report"}, ""}, ""},
      {{3, true, {"media-empty"}, ""}, "cups:q is out of paper (media-empty)"},
      {{3, true, {"media-needed-error"}, "Load labels"}, "cups:q is out of paper (media-needed-error): Load labels"},
      {{3, true, {"toner-low-warning", "offline"}, ""}, "cups:q is off line (offline)"},
      {{3, true, {"paused"}, ""}, "cups:q is paused (paused)"},
      {{3, true, {"media-jam-error"}, ""}, "cups:q has a paper jam (media-jam-error)"},
      {{3, true, {"other-error"}, ""}, "cups:q reports other-error"},
      {{5, true, {"paused"}, "Paused"}, "cups:q is stopped (paused): Paused"},
      {{5, true, {}, ""}, "cups:q is stopped"},
      {{3, false, {"none"}, ""}, "cups:q does not accept jobs"},
  };
  for (const Case& c : cases) {
    const QueueState state = JudgeQueue("q", c.queue);
    EXPECT_EQ(state.Ready, *c.reason == '\0') << c.reason;
    EXPECT_EQ(state.Reason, c.reason);
  }
}

}  // namespace
}  // namespace lablet::testing
