// The render pool: pictures drawn on many threads are the same bytes as on one, each result comes
// back to its own ticket, and the jobs handed in are finished when the pool goes.
#include "preview/render_pool.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "preview/label_stream.hpp"
#include "support/test_env.hpp"

namespace lablet {
namespace {

namespace fs = std::filesystem;

// Reads a whole file as raw bytes. A file that cannot be opened gives an empty vector rather than
// an error, so two missing files would compare equal; a caller has to check for emptiness itself.
std::vector<uint8_t> Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class RenderPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testing::MakeScratchDir("render-pool");
    // The PDF's date, which would otherwise be the time of day.
    setenv("SOURCE_DATE_EPOCH", "946684800", 1);
  }
  void TearDown() override {
    unsetenv("SOURCE_DATE_EPOCH");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::vector<RenderJob> Jobs(const std::string& folder) const {
    fs::create_directories(dir / folder);
    std::vector<RenderJob> jobs;
    // The twelve jobs differ, so that a result or picture landing on the wrong job shows up. File
    // names run from 0 to 55 and filled columns from 0 to 440, inside the bar's 500; even numbers
    // become PNG and odd ones PDF.
    for (int i = 0; i < 12; ++i) {
      testing::LabelStreamShape shape;
      shape.file_names = 5 * i;
      shape.used_columns = 40 * i;
      RenderJob job;
      job.stream = testing::LabelStream(shape);
      job.path =
          (dir / folder / ("label" + std::to_string(i) + (i % 2 ? ".pdf" : ".png"))).string();
      job.dpi = 150;
      jobs.push_back(std::move(job));
    }
    return jobs;
  }
  fs::path dir;
};

TEST_F(RenderPoolTest, ManyThreadsWriteTheBytesOfOne) {
  // Each pass has its own pool and folder, and every ticket is waited for before the files are
  // read below.
  for (const auto& [threads, folder] : {std::pair<unsigned, const char*>{1, "one"}, {8, "many"}}) {
    RenderPool pool(threads);
    std::vector<size_t> tickets;
    for (RenderJob& job : Jobs(folder)) tickets.push_back(pool.Submit(std::move(job)));
    for (size_t ticket : tickets) EXPECT_EQ(pool.Wait(ticket), "");
  }
  for (int i = 0; i < 12; ++i) {
    const std::string name = "label" + std::to_string(i) + (i % 2 ? ".pdf" : ".png");
    SCOPED_TRACE(name);
    const std::vector<uint8_t> one = Contents(dir / "one" / name);
    // Checked first because Contents gives an empty vector for a missing file, which would let the
    // comparison below pass on nothing.
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(Contents(dir / "many" / name), one);
  }
}

TEST_F(RenderPoolTest, EachTicketGetsItsOwnResult) {
  RenderPool pool(4);
  std::vector<RenderJob> jobs = Jobs("mixed");
  // The parent folders are never created, so this one job cannot write its picture. Its message
  // must name the path, and the other eleven must still come back empty.
  jobs[3].path = (dir / "no" / "such" / "folder.png").string();
  std::vector<size_t> tickets;
  for (RenderJob& job : jobs) tickets.push_back(pool.Submit(std::move(job)));
  // Collected backwards, each still finds its own.
  for (size_t i = tickets.size(); i-- > 0;) {
    const std::string result = pool.Wait(tickets[i]);
    if (i == 3) EXPECT_NE(result.find("folder.png"), std::string::npos) << result;
    else EXPECT_EQ(result, "") << i;
  }
}

TEST_F(RenderPoolTest, JobsHandedInAreFinishedWhenThePoolGoes) {
  {
    // No ticket is waited for. Leaving the inner block destroys the pool, and the files are looked
    // for only after that.
    RenderPool pool(2);
    for (RenderJob& job : Jobs("left")) pool.Submit(std::move(job));
  }
  for (int i = 0; i < 12; ++i)
    EXPECT_TRUE(
        fs::exists(dir / "left" / ("label" + std::to_string(i) + (i % 2 ? ".pdf" : ".png"))));
}

}  // namespace
}  // namespace lablet
