// lablet-batch's own parts: its options, the title pattern, the catalogue texts, and a run over
// images in which one source fails alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/batch.hpp"
#include "support/fat_fixtures.hpp"

namespace lablet {
namespace {

using testing::BuildLabelledFloppy;
using testing::ScratchFolder;

TEST(BatchOptionsTest, OptionsAndSourcesAreParsed) {
  struct Case {
    std::vector<std::string> args;
    int result;
  };
  const Case cases[] = {
      {{"a.img"}, 0},
      {{"--subs", "--priority", "--format", "pdf", "--catalog", "csv", "--out", "o", "a", "b"}, 0},
      {{"--", "--subs"}, 0},  // a source may look like an option after --
      {{"--help"}, 1},
      {{}, 2},
      {{"--format", "gif", "a"}, 2},
      {{"--catalog", "xml", "a"}, 2},
      {{"--title"}, 2},
      {{"--frobnicate", "a"}, 2},
      {{"--db", "c.sqlite", "--hash", "--verify", "a"}, 0},
      {{"--db=default", "a"}, 0},
      {{"--db", "c.sqlite", "--prune"}, 0},  // pruning alone needs no source
      {{"--db"}, 2},
      {{"--db=", "a"}, 2},
      {{"--hash", "a"}, 2},                  // nowhere to keep it without --db
      {{"--prune"}, 2},
      {{"--sheet", "letter-9", "--offset", "1.5,-2", "--start", "3", "a"}, 0},
      {{"--sheet-file", "stock.txt", "a"}, 0},
      {{"--sheet", "letter-30", "a"}, 2},
      {{"--sheet", "a4-10", "--sheet-file", "stock.txt", "a"}, 2},
      {{"--offset", "0,0", "a"}, 2},  // a placement without a sheet
      {{"--sheet", "a4-10", "--offset", "1", "a"}, 2},
      {{"--sheet", "a4-10", "--start", "-1", "a"}, 2},
  };
  for (const Case& c : cases) {
    BatchOptions options;
    std::string error;
    EXPECT_EQ(ParseBatchArgs(c.args, options, error), c.result) << ::testing::PrintToString(c.args);
    if (c.result == 2) {
      EXPECT_FALSE(error.empty());
    }
  }
  BatchOptions options;
  std::string error;
  ASSERT_EQ(ParseBatchArgs({"--subs", "--title", "{name}", "--format", "pdf", "--", "--subs"}, options, error), 0);
  EXPECT_TRUE(options.IncludeSubs);
  EXPECT_EQ(options.Title.value_or(""), "{name}");
  EXPECT_EQ(options.Format, "pdf");
  EXPECT_EQ(options.Sources, std::vector<std::string>{"--subs"});
  ASSERT_EQ(ParseBatchArgs({"--sheet", "a4-10", "--offset", "-1.5,2", "--start", "4", "a"}, options, error), 0);
  EXPECT_EQ(options.Sheet, "a4-10");
  EXPECT_EQ(options.OffsetX, -1.5);
  EXPECT_EQ(options.OffsetY, 2);
  EXPECT_EQ(options.Start, 4u);
}

TEST(BatchTitleTest, VolumeAndNameAreFilledIn) {
  EXPECT_EQ(ExpandTitle("{name}: {volume}", "GAMES 1", "disk07"), "disk07: GAMES 1");
  EXPECT_EQ(ExpandTitle("{volume}{volume}", "A", "x"), "AA");
  EXPECT_EQ(ExpandTitle("{nam} {VOLUME} {", "A", "x"), "{nam} {VOLUME} {");
}

TEST(BatchCatalogTest, TextsAreEscapedAndCodePageBytesBecomeUtf8) {
  CatalogDisk disk;
  disk.Source = "a \"quoted\", path\\x.img";
  disk.Ok = true;
  disk.VolumeId = "\x81" "BER";  // CP437 u with diaeresis
  disk.SizeBytes = 1457664;
  disk.FreeBytes = 1024;
  disk.Entries.push_back({"HELLO.TXT", "A:\\SUB\\", 7, (uint32_t(((1991 - 1980) << 9) | (1 << 5) | 7) << 16) | (13 << 11), 0x21, ""});
  CatalogDisk failed;
  failed.Source = "bad.img";
  failed.Error = "not ready";
  const std::string json = CatalogJson({disk, failed});
  EXPECT_NE(json.find("\"source\": \"a \\\"quoted\\\", path\\\\x.img\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"volume_id\": \"\xC3\xBC" "BER\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"directory\": \"A:\\\\SUB\\\\\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"date\": \"1991-01-07T13:00:00\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"error\": \"not ready\""), std::string::npos) << json;

  const std::string csv = CatalogCsv({disk, failed});
  std::istringstream lines(csv);
  std::string header, row, extra;
  std::getline(lines, header);
  std::getline(lines, row);
  EXPECT_FALSE(std::getline(lines, extra)) << "a failed source has no rows";
  EXPECT_EQ(row, "\"a \"\"quoted\"\", path\\x.img\",\xC3\xBC" "BER,1457664,1024,HELLO.TXT,A:\\SUB\\,7,"
                 "1991-01-07T13:00:00,33");
}

TEST(BatchRunTest, EachSourceGetsItsLabelAndABrokenOneFailsAlone) {
  ScratchFolder dir("batch");
  const std::string good = BuildLabelledFloppy(dir.path);
  ASSERT_FALSE(good.empty());
  const std::string broken = (dir.path / "broken.img").string();
  std::ofstream(broken) << std::string(4096, 'x');
  BatchOptions options;
  options.OutDir = (dir.path / "out").string();
  options.Catalog = "json";
  options.Title = "{volume}";
  options.Sources = {good, broken, (dir.path / "missing.img").string()};
  std::ostringstream err;
  EXPECT_EQ(RunBatch(options, err, false), 1);
  const std::string messages = err.str();
  EXPECT_NE(messages.find("broken.img: not ready, or not a FAT disk image"), std::string::npos) << messages;
  EXPECT_NE(messages.find("missing.img: no such file or folder"), std::string::npos) << messages;
  const auto label = dir.path / "out" / (std::filesystem::path(good).stem().string() + ".prn");
  ASSERT_TRUE(std::filesystem::exists(label));
  std::ifstream in(label, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(bytes.find("Volume name: MYLABEL"), std::string::npos);
  EXPECT_NE(bytes.find("HELLO.TXT"), std::string::npos);
  std::ifstream catalog(dir.path / "out" / "catalog.json");
  const std::string json{std::istreambuf_iterator<char>(catalog), std::istreambuf_iterator<char>()};
  EXPECT_NE(json.find("\"volume_id\": \"MYLABEL\""), std::string::npos);
  EXPECT_NE(json.find("\"name\": \"IO.SYS\", \"directory\": \"A:\\\\\""), std::string::npos) << json;
  EXPECT_FALSE(std::filesystem::exists(dir.path / "out" / "broken.prn"));
}

}  // namespace
}  // namespace lablet
