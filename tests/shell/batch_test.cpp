// lablet-batch's own parts: its options, the title pattern, the catalogue texts, and a run over
// images in which one source fails alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "shell/batch.hpp"
#include "support/fat_fixtures.hpp"
#include "support/test_env.hpp"

namespace lablet {
namespace {

using testing::BuildImage;
using testing::BuildLabelledFloppy;
using testing::Quote;
using testing::RunTool;
using testing::ScratchFolder;

// ParseBatchArgs answers with a number: 0 to run, 1 for help, 2 for arguments it refuses, 3 for
// the version. The table checks that number for each command line; the parses after the loop check
// what is stored in the options.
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
      {{"a.img", "--version"}, 3},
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
    // Only a refusal has to fill in the error text; for the other results the test asks nothing of
    // it.
    if (c.result == 2) {
      EXPECT_FALSE(error.empty());
    }
  }
  BatchOptions options;
  std::string error;
  // The same word is given twice: before -- it is the option that sets IncludeSubs, after -- it is
  // the one source.
  ASSERT_EQ(ParseBatchArgs({"--subs", "--title", "{name}", "--format", "pdf", "--", "--subs"}, options, error), 0);
  EXPECT_TRUE(options.IncludeSubs);
  EXPECT_EQ(options.Title.value_or(""), "{name}");
  EXPECT_EQ(options.Format, "pdf");
  EXPECT_EQ(options.Sources, std::vector<std::string>{"--subs"});
  // An offset may begin with a minus sign and is still taken as the value of --offset, not as
  // another option. The options object is the one already filled by the parse above, so only the
  // fields this command line sets are checked.
  ASSERT_EQ(ParseBatchArgs({"--sheet", "a4-10", "--offset", "-1.5,2", "--start", "4", "a"}, options, error), 0);
  EXPECT_EQ(options.Sheet, "a4-10");
  // -1.5 has an exact binary form, so plain equality is enough here.
  EXPECT_EQ(options.OffsetX, -1.5);
  EXPECT_EQ(options.OffsetY, 2);
  EXPECT_EQ(options.Start, 4u);
}

TEST(BatchTitleTest, VolumeAndNameAreFilledIn) {
  // The volume is the second argument and the name the third, whatever their order in the pattern.
  EXPECT_EQ(ExpandTitle("{name}: {volume}", "GAMES 1", "disk07"), "disk07: GAMES 1");
  EXPECT_EQ(ExpandTitle("{volume}{volume}", "A", "x"), "AA");
  // A name that is not known, one in capitals and a brace that never closes are no errors: they
  // come through as they were typed.
  EXPECT_EQ(ExpandTitle("{nam} {VOLUME} {", "A", "x"), "{nam} {VOLUME} {");
}

TEST(BatchCatalogTest, TextsAreEscapedAndCodePageBytesBecomeUtf8) {
  CatalogDisk disk;
  // The quote and the comma force quoting in CSV, while the quote and the backslash need escapes
  // in JSON, so one source exercises both writers.
  disk.Source = "a \"quoted\", path\\x.img";
  disk.Ok = true;
  // The literal is split because B and E are hexadecimal digits: in one piece the escape would run
  // on past 81 and no longer be one byte.
  disk.VolumeId = "\x81" "BER";  // CP437 u with diaeresis
  disk.SizeBytes = 1457664;
  disk.FreeBytes = 1024;
  // The DOS date fills the upper 16 bits, as years since 1980, month and day, and the time the
  // lower 16. Here that is 11, 1 and 7 with hour 13, which must come out as 1991-01-07T13:00:00.
  // The attributes 0x21 appear in the CSV as 33.
  disk.Entries.push_back({"HELLO.TXT", "A:\\SUB\\", 7, (uint32_t(((1991 - 1980) << 9) | (1 << 5) | 7) << 16) | (13 << 11), 0x21, ""});
  // Marks in printable ASCII, and a code page byte, each with a date that is none.
  CatalogDisk marked = disk;
  // A stamp of 0 has month 0 and day 0, so the JSON must give a null date and keep the raw number
  // beside it.
  marked.Entries = {{"A\"B.TXT", "A:\\\"Q\"\\", 8, 0, 0x20, ""}, {"\x81" "BER.TXT", "A:\\\"Q\"\\", 9, 0, 0x20, ""}};
  CatalogDisk failed;
  failed.Source = "bad.img";
  failed.Error = "not ready";
  // A host's path is any bytes: what is no UTF-8 character becomes U+FFFD, the rest stays.
  CatalogDisk latin1;
  // The first two bytes after "caf" are a valid character and stay. E9 before a letter, E9 before
  // C0, and the overlong pair C0 80 are not, and each such byte is replaced on its own: four
  // U+FFFD in all.
  latin1.Source = "caf\xC3\xA9-\xE9t\xE9\xC0\x80.img";
  latin1.Error = "gone";
  const std::string json = CatalogJson({disk, failed, latin1});
  EXPECT_NE(json.find("\"source\": \"caf\xC3\xA9-\xEF\xBF\xBDt\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.img\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"source\": \"a \\\"quoted\\\", path\\\\x.img\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"volume_id\": \"\xC3\xBC" "BER\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"directory\": \"A:\\\\SUB\\\\\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"date\": \"1991-01-07T13:00:00\""), std::string::npos) << json;
  const std::string marks = CatalogJson({marked});
  // Quotes and backslashes in both the name and the directory are escaped, and attributes 0x20 are
  // written as the decimal 32.
  EXPECT_NE(marks.find(R"({"name": "A\"B.TXT", "directory": "A:\\\"Q\"\\", "size_bytes": 8, "date": null, )"
                      R"("date_raw": 0, "attributes": 32})"),
            std::string::npos)
      << marks;
  // The name now goes through the code page, 81h becoming C3 BC, while the directory beside it
  // must still have its marks escaped.
  EXPECT_NE(marks.find(R"({"name": ")" "\xC3\xBC" R"(BER.TXT", "directory": "A:\\\"Q\"\\", "size_bytes": 9, "date": null, )"
                      R"("date_raw": 0, "attributes": 32})"),
            std::string::npos)
      << marks;
  EXPECT_NE(json.find("\"error\": \"not ready\""), std::string::npos) << json;

  // The CSV has a row for each file, not for each disk, so the two disks give a header and the
  // single row of HELLO.TXT.
  const std::string csv = CatalogCsv({disk, failed});
  std::istringstream lines(csv);
  std::string header, row, extra;
  std::getline(lines, header);
  std::getline(lines, row);
  EXPECT_FALSE(std::getline(lines, extra)) << "a failed source has no rows";
  // CSV doubles the quotes inside a quoted field and leaves backslashes alone, unlike JSON. Only
  // the source is quoted, since no other field holds a comma or a quote.
  EXPECT_EQ(row, "\"a \"\"quoted\"\", path\\x.img\",\xC3\xBC" "BER,1457664,1024,HELLO.TXT,A:\\SUB\\,7,"
                 "1991-01-07T13:00:00,33");
}

// One good image, one file of the wrong kind and one path that does not exist go through the same
// run. The status is 1 because some failed, yet the good one must still have its label and its
// place in the catalogue.
TEST(BatchRunTest, EachSourceGetsItsLabelAndABrokenOneFailsAlone) {
  ScratchFolder dir("batch");
  const std::string good = BuildLabelledFloppy(dir.path);
  ASSERT_FALSE(good.empty());
  const std::string broken = (dir.path / "broken.img").string();
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // RunBatch opens it.
  std::ofstream(broken) << std::string(4096, 'x');
  BatchOptions options;
  options.OutDir = (dir.path / "out").string();
  options.Catalog = "json";
  options.Title = "{volume}";
  options.Sources = {good, broken, (dir.path / "missing.img").string()};
  std::ostringstream err;
  EXPECT_EQ(RunBatch(options, err, false), 1);
  const std::string messages = err.str();
  EXPECT_NE(messages.find("broken.img: not a FAT disk image"), std::string::npos) << messages;
  EXPECT_NE(messages.find("missing.img: no such file or folder"), std::string::npos) << messages;
  // A label takes the file name of its source without the extension, and ends in .prn.
  const auto label = dir.path / "out" / (std::filesystem::path(good).stem().string() + ".prn");
  ASSERT_TRUE(std::filesystem::exists(label));
  std::ifstream in(label, std::ios::binary);
  // The braces matter: with round brackets this line would declare a function instead of reading
  // the stream.
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(bytes.find("Volume name: MYLABEL"), std::string::npos);
  EXPECT_NE(bytes.find("HELLO.TXT"), std::string::npos);
  std::ifstream catalog(dir.path / "out" / "catalog.json");
  const std::string json{std::istreambuf_iterator<char>(catalog), std::istreambuf_iterator<char>()};
  EXPECT_NE(json.find("\"volume_id\": \"MYLABEL\""), std::string::npos);
  EXPECT_NE(json.find("\"name\": \"IO.SYS\", \"directory\": \"A:\\\\\""), std::string::npos) << json;
  // A source that fails must not leave an empty or half-written label behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path / "out" / "broken.prn"));
}

// The archive holds two images and a text file. The images become two sources, and the text file
// is passed over without a message or a failure.
TEST(BatchRunTest, EachDiskImageInAnArchiveIsASourceOfItsOwn) {
  ScratchFolder dir("batch");
  const std::string one = BuildImage(dir.path, "one.img", "-F 12 -n ONE", 1440);
  const std::string two = BuildImage(dir.path, "two.img", "-F 12 -n TWO", 1440);
  ASSERT_FALSE(one.empty() || two.empty());
  std::ofstream(dir.path / "readme.txt") << "two floppies\n";
  const std::string zip = (dir.path / "disks.zip").string();
  // The command changes into the folder first so that the members have bare names, which the
  // catalogue then joins to the path of the archive.
  ASSERT_EQ(RunTool("cd " + Quote(dir.path.string()) + " && zip -qX disks.zip readme.txt one.img two.img"), 0);
  BatchOptions options;
  options.OutDir = (dir.path / "out").string();
  options.Catalog = "csv";
  options.Sources = {zip};
  std::ostringstream err;
  EXPECT_EQ(RunBatch(options, err, false), 0) << err.str();
  EXPECT_EQ(err.str(), "");
  std::ifstream catalog(dir.path / "out" / "catalog.csv");
  const std::string csv{std::istreambuf_iterator<char>(catalog), std::istreambuf_iterator<char>()};
  // A member is recorded as the archive's path, a slash and its own name, followed by its volume
  // label.
  EXPECT_NE(csv.find(zip + "/one.img,ONE,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(zip + "/two.img,TWO,"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("readme"), std::string::npos) << csv;
  // Labels are named after the members, not after disks.zip; otherwise the second would overwrite
  // the first.
  EXPECT_TRUE(std::filesystem::exists(dir.path / "out" / "one.prn"));
  EXPECT_TRUE(std::filesystem::exists(dir.path / "out" / "two.prn"));
}

// One source at a time, as a user whom the modes bind: what lablet-batch says on standard error,
// its exit status, and the catalogue's record of the disk.
class BatchReadTest : public testing::ScreenTest {
 protected:
  // The status stays -1 when no status line came back, and no case expects that value.
  struct Outcome {
    std::string err;
    int status = -1;
    std::string json;
  };
  // Runs one source into an emptied output folder, so that a catalogue left by the case before
  // cannot be taken for this one's. The folder is opened to everyone because the run that writes
  // into it has another user's rights.
  Outcome RunOne(const std::string& source) {
    const std::filesystem::path out = scratch / "out";
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    ::chmod(out.c_str(), 0777);
    // AsUnprivileged hands back a single text, so the status goes on its first line and the
    // messages follow, as in "1", a newline, and "lablet-batch: ...".
    const std::string text = testing::AsUnprivileged([&] {
      BatchOptions options;
      options.OutDir = out.string();
      options.Catalog = "json";
      options.IncludeSubs = true;
      options.Sources = {source};
      std::ostringstream err;
      const int status = RunBatch(options, err, false);
      return std::to_string(status) + "\n" + err.str();
    });
    Outcome o;
    // Only the first newline separates; later ones belong to the messages, which may have several
    // lines.
    const size_t nl = text.find('\n');
    o.status = nl == std::string::npos ? -1 : std::stoi(text.substr(0, nl));
    o.err = nl == std::string::npos ? "" : text.substr(nl + 1);
    // If the run wrote no catalogue, the text stays empty and the search for the expected record
    // fails.
    std::ifstream catalog(out / "catalog.json");
    o.json.assign(std::istreambuf_iterator<char>(catalog), std::istreambuf_iterator<char>());
    return o;
  }
};

TEST_F(BatchReadTest, EachFailureIsALineOnStandardErrorAnErrorOfTheDiskAndExitStatusOne) {
  const std::string floppy = BuildImage(scratch, "plain.img", "-F 12 -n PLAIN", 1440);
  ASSERT_FALSE(floppy.empty());
  std::ofstream(scratch / "one.txt") << "1";
  // Joins an mcopy to the command before it, so the file is copied only if mmd has made the
  // directory.
  const std::string put = " && mcopy -i ";
  struct Case {
    const char* what;
    // Called in the loop, just before the run, so each source is made when its case comes up.
    std::function<std::string()> make;  // the source
    int status;
    const char* err;   // SRC stands for the source
    const char* json;  // a part of the disk's record
  };
  const Case cases[] = {
      {"a disk read whole",
       [&] { return floppy; }, 0, "", "\"errors\": [], \"directories_not_walked\": 0"},
      {"a directory whose chain loops",
       [&] {
         const std::string img = (scratch / "loop.img").string();
         // The case works on a copy because plain.img is also used, undamaged, by other cases.
         std::filesystem::copy_file(floppy, img, std::filesystem::copy_options::overwrite_existing);
         RunTool("mmd -i " + Quote(img) + " ::/SUB" + put + Quote(img) + " " + Quote((scratch / "one.txt").string()) + " ::/SUB/ONE.TXT");
         // The link is changed last: mcopy has to follow the directory's chain to place ONE.TXT in
         // it.
         testing::SetFat12Link(img, 2, 2);  // SUB holds cluster 2, which now leads to itself
         return img;
       },
       1, "lablet-batch: SRC: cannot read A:\\SUB\\: loop in its cluster chain\n",
       "\"errors\": [{\"directory\": \"A:\\\\SUB\\\\\", \"dos_error\": 162, \"cause\": \"loop in its cluster chain\"}]"},
      {"a folder the user may not read",
       [&] {
         // SEEN.TXT stays readable beside the closed folder. The mode 0 is taken back at the end
         // of the test.
         const std::filesystem::path root = scratch / "tree";
         std::filesystem::create_directories(root / "SECRET");
         std::ofstream(root / "SEEN.TXT") << "1";
         ::chmod((root / "SECRET").c_str(), 0);
         return root.string();
       },
       1, "lablet-batch: SRC: cannot read A:\\SECRET\\: permission denied\n",
       "\"dos_error\": 5, \"cause\": \"permission denied\"}]"},
      {"more folders than a walk numbers",
       [&] {
         const std::filesystem::path root = scratch / "wide";
         // With the root there are 129 folders, and 129 less the limit of 126 leaves the 3
         // reported. Counting from 1000 gives names of equal length, D1000 to D1127.
         for (int i = 0; i < 128; ++i) std::filesystem::create_directories(root / ("D" + std::to_string(1000 + i)));
         return root.string();
       },
       1, "lablet-batch: SRC: 3 directories not walked: the limit is 126\n", "\"directories_not_walked\": 3"},
      {"a stored date that is no date",
       [&] {
         const std::string img = (scratch / "dates.img").string();
         std::filesystem::copy_file(floppy, img, std::filesystem::copy_options::overwrite_existing);
         RunTool("mcopy -i " + Quote(img) + " " + Quote((scratch / "one.txt").string()) + " ::/ONE.TXT");
         // ONE.TXT is the root's second entry, after the label: 30 February 1991, 25 o'clock.
         const uint16_t date = (11 << 9) | (2 << 5) | 30, time = 25 << 11;
         // On a 1440 KB floppy the root directory begins at sector 19, after the boot sector and
         // two FATs of 9 sectors. Entries are 32 bytes long, with the time at byte 22 and the date
         // at 24, low byte first.
         testing::PatchFile(img, 19 * 512 + 32 + 22, {uint8_t(time), uint8_t(time >> 8), uint8_t(date), uint8_t(date >> 8)});
         return img;
       },
       0, "", "\"name\": \"ONE.TXT\", \"directory\": \"A:\\\\\", \"size_bytes\": 1, \"date\": null, \"date_raw\": 375310336"},
      {"a disk of another file system",
       [&] {
         const std::string img = (scratch / "linux.img").string();
         // The image is a plain file and not a device, hence -F. The message must name the file
         // system found, not merely say that it is not FAT.
         RunTool("truncate -s 1M " + Quote(img) + " && mkfs.ext4 -q -F " + Quote(img));
         return img;
       },
       1, "lablet-batch: SRC: is an ext4 file system\n", "\"error\": \"is an ext4 file system\""},
      {"a file that is no disk",
       [&] {
         std::ofstream(scratch / "text.img") << std::string(4096, 'x');
         return (scratch / "text.img").string();
       },
       1, "lablet-batch: SRC: not a FAT disk image\n", "\"error\": \"not a FAT disk image\", \"errors\": []"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string source = c.make();
    const Outcome o = RunOne(source);
    std::string want = c.err;
    // Each pass searches from the front again, so a source path must not contain SRC itself.
    for (size_t at; (at = want.find("SRC")) != std::string::npos;) want.replace(at, 3, source);
    // The whole text is compared, so an extra line on standard error fails the case as well; of
    // the JSON only a part is looked for.
    EXPECT_EQ(o.err, want);
    EXPECT_EQ(o.status, c.status);
    EXPECT_NE(o.json.find(c.json), std::string::npos) << o.json;
  }
  ::chmod((scratch / "tree" / "SECRET").c_str(), 0755);
}

TEST(BatchRunTest, TheProgressLineGivesSizesAsPeopleReadThemAndFitsItsLine) {
  ScratchFolder dir("batch-progress");
  // The first two folder names alone have 50 and 35 characters, more than the 79 columns allowed,
  // so the progress line cannot show the path without shortening it.
  const std::filesystem::path deep = dir.path / "a-rather-long-folder-of-disk-images-from-the-attic" /
                                     "sorted-by-the-year-they-were-bought" / "1991";
  std::filesystem::create_directories(deep);
  const std::string built = BuildLabelledFloppy(dir.path);
  ASSERT_FALSE(built.empty());
  const std::string image = (deep / "shareware-disk-0001.img").string();
  std::filesystem::copy_file(built, image);
  BatchOptions options;
  options.OutDir = (dir.path / "out").string();
  options.Sources = {image};
  std::ostringstream err;
  EXPECT_EQ(RunBatch(options, err, true), 0);
  const std::string progress = err.str();
  // The end of the path is what is kept. The escape clears the rest of the line, where a longer
  // state shown before would otherwise leave its tail.
  EXPECT_NE(progress.find("/.../1991/shareware-disk-0001.img: 1.4 MB, 4 files\x1b[K"), std::string::npos)
      << progress;
  // The closing line ends with a newline and so stays on the screen. 1,457,664 bytes are 1.39
  // times 1,048,576, shown as 1.4 MB.
  EXPECT_NE(progress.find("1 of 1 labels done: 1.4 MB (1,457,664 bytes) in 4 files\n"), std::string::npos)
      << progress;
  // Each state of the line, without its escapes, fits 79 columns.
  std::string line;
  // The index goes one past the last character so that text with no line end after it is measured
  // too. A carriage return starts a new state just as a newline does.
  for (size_t i = 0; i <= progress.size(); ++i) {
    if (i == progress.size() || progress[i] == '\r' || progress[i] == '\n') {
      EXPECT_LE(line.size(), 79u) << line;
      line.clear();
    } else if (progress[i] == '\x1b') {
      // With the loop's own step this passes over three bytes, which holds only while the line
      // uses no longer escape.
      i += 2;  // "\x1b[K"
    } else {
      line.push_back(progress[i]);
    }
  }
}

}  // namespace
}  // namespace lablet
