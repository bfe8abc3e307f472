// The catalogue database over images made by mkfs.fat and mtools: lablet-batch --db records them,
// lablet-find searches them; rescans read only what changed; files that are not our catalogue,
// or are of a newer schema, or are locked, are refused and left as they are.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/batch.hpp"
#include "shell/batch_db.hpp"
#include "shell/catalog_db.hpp"
#include "shell/find.hpp"
#include "support/fat_fixtures.hpp"

namespace lablet {
namespace {

namespace fs = std::filesystem;
using testing::Quote;
using testing::RunTool;
using testing::ScratchFolder;

// Reads the file as raw bytes, with the empty braces standing for the end of the stream. A file
// that cannot be opened gives an empty string.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A label file that is written again loses the mark.
void Mark(const fs::path& label) { std::ofstream(label, std::ios::binary | std::ios::trunc) << "mark"; }
// A label that does not exist reads as empty and so counts as not marked; where a label must be
// there, the test asks for the file itself.
bool Marked(const fs::path& label) { return Slurp(label) == "mark"; }

// What one search gave. The status is 0 when something matched, 1 when nothing did and 2 when the
// search could not be made.
struct Found {
  int status;
  std::string out;
  std::string err;
};

// Each test has its own scratch folder with three fresh images and a path for the database. Batch
// fills the catalogue and Find searches it, both by way of the functions behind the tools, so a
// test normally scans first and then searches.
class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // games: a long name, a subdirectory; tools: the same DOOM.EXE, a file of 1990; and a disk
    // without a label. Dates are those of SOURCE_DATE_EPOCH: 1 January 2000.
    const std::string d = Quote(dir.path.string());
    // DOOM.EXE has the same name and size on two disks and so is a duplicate, while the 5000 bytes
    // of setup go by two different names and are not. The -m of the last tools.img copy keeps the
    // file's date of 1990. With --invariant the serial number is the same on every run, which the
    // JSON test relies on.
    ASSERT_EQ(RunTool("cd " + d + " && head -c 3000 /dev/zero > doom && head -c 5000 /dev/zero > setup"
                      " && head -c 7 /dev/zero > small && cp small small90 && touch -d '1990-05-01 12:00' small90"
                      " && mkfs.fat -C --invariant -F 12 -n GAMES1 games.img 1440 >/dev/null"
                      " && mcopy -i games.img doom ::/DOOM.EXE && mcopy -i games.img setup '::/Setup Program.exe'"
                      " && mmd -i games.img ::/SUB && mcopy -i games.img small ::/SUB/README.TXT"
                      " && mkfs.fat -C --invariant -F 12 -n TOOLS tools.img 720 >/dev/null"
                      " && mcopy -i tools.img doom ::/DOOM.EXE && mcopy -i tools.img setup ::/PKZIP.EXE"
                      " && mcopy -m -i tools.img small90 ::/OLD.TXT"
                      " && mkfs.fat -C --invariant -F 12 nolabel.img 360 >/dev/null"
                      " && mcopy -i nolabel.img small ::/NOTES.TXT"),
              0);
    // Only the path is set here; the file does not exist until a batch run makes it.
    db = (dir.path / "catalog.sqlite").string();
  }

  std::string Image(const std::string& name) const { return (dir.path / name).string(); }

  // Runs lablet-batch with the test's database and one label folder, which stays between runs so
  // that a rescan can find its old labels. The progress text is on, since the counts of unchanged
  // sources are read from it.
  int Batch(std::vector<std::string> sources, std::string* messages = nullptr,
            void (*adjust)(BatchOptions&) = nullptr) {
    BatchOptions options;
    options.OutDir = (dir.path / "labels").string();
    options.IncludeSubs = true;
    options.Database = db;
    // With no waiting time a locked database is reported at once, and the test does not stall.
    options.BusyTimeoutMs = 0;
    options.Sources = std::move(sources);
    // Applied last, so a test can override whatever was set above. It is a plain function pointer,
    // so the lambdas passed in cannot capture anything.
    if (adjust != nullptr) adjust(options);
    std::ostringstream err;
    const int status = RunBatch(options, err, true);
    if (messages != nullptr) *messages = err.str();
    return status;
  }
  int BatchAll(std::string* messages = nullptr) {
    return Batch({Image("games.img"), Image("tools.img"), Image("nolabel.img")}, messages);
  }

  // Puts the database in front of the arguments and sends them through the real parser, so the
  // options are tested along with the search. Arguments that do not lead to a search come back as
  // status 2 with the parser's text.
  Found Find(std::vector<std::string> args) {
    args.insert(args.begin(), {"--db", db});
    FindOptions options;
    std::string error;
    if (ParseFindArgs(args, options, error) != FindParse::Run) return {2, "", error};
    options.BusyTimeoutMs = 0;
    std::ostringstream out, err;
    const int status = RunFind(options, out, err);
    return {status, out.str(), err.str()};
  }

  ScratchFolder dir{"catalog"};
  std::string db;
};

// A line of output has the label, source, path, size and date, set apart by tabs, and then the
// long name if the file has one. Matching ignores case and looks at both names: SETUPP~1.EXE and
// *PROGRAM* find the same file.
TEST_F(CatalogTest, ImagesAreFoundByMaskDiskSizeAndDate) {
  ASSERT_EQ(BatchAll(), 0);
  const std::string games = Image("games.img"), tools = Image("tools.img"), nolabel = Image("nolabel.img");
  const std::string y2000 = "\t2000-01-01 00:00";
  // Disks come in the order of their image names, here games, nolabel, tools. That is neither the
  // order of scanning nor that of the labels, where the empty one would be first.
  const std::string exe = "GAMES1\t" + games + "\t\\DOOM.EXE\t3000" + y2000 + "\n" +
                          "GAMES1\t" + games + "\t\\SETUPP~1.EXE\t5000" + y2000 + "\tSetup Program.exe\n" +
                          "TOOLS\t" + tools + "\t\\DOOM.EXE\t3000" + y2000 + "\n" +
                          "TOOLS\t" + tools + "\t\\PKZIP.EXE\t5000" + y2000 + "\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // In the --disks rows the numbers are files, bytes used and bytes free. Used space counts whole
  // clusters and directories: on games.img 3072 + 5120 + 512 for the files and 512 for SUB make
  // 9216, and 1457664 - 9216 = 1448448 is free. A disk with no label is still found by its image
  // name, and duplicates limited to GAMES1 find nothing, as a single copy is left.
  const Case cases[] = {
      {{"*.EXE"}, 0, exe},
      {{"*.exe"}, 0, exe},
      {{"setup*"}, 0, "GAMES1\t" + games + "\t\\SETUPP~1.EXE\t5000" + y2000 + "\tSetup Program.exe\n"},
      {{"*PROGRAM*"}, 0, "GAMES1\t" + games + "\t\\SETUPP~1.EXE\t5000" + y2000 + "\tSetup Program.exe\n"},
      {{"SETUPP~1.EXE"}, 0, "GAMES1\t" + games + "\t\\SETUPP~1.EXE\t5000" + y2000 + "\tSetup Program.exe\n"},
      {{"README.*"}, 0, "GAMES1\t" + games + "\t\\SUB\\README.TXT\t7" + y2000 + "\n"},
      {{"--disk", "tools", "*.TXT"}, 0, "TOOLS\t" + tools + "\t\\OLD.TXT\t7\t1990-05-01 12:00\n"},
      {{"--disk", "NOLABEL*"}, 0, "\t" + nolabel + "\t\\NOTES.TXT\t7" + y2000 + "\n"},
      {{"--size", "4k..6k", "*"}, 0,
       "GAMES1\t" + games + "\t\\SETUPP~1.EXE\t5000" + y2000 + "\tSetup Program.exe\n" +
           "TOOLS\t" + tools + "\t\\PKZIP.EXE\t5000" + y2000 + "\n"},
      {{"--since", "1995-01-01", "--disk", "TOOLS"}, 0,
       "TOOLS\t" + tools + "\t\\DOOM.EXE\t3000" + y2000 + "\n" + "TOOLS\t" + tools + "\t\\PKZIP.EXE\t5000" + y2000 + "\n"},
      {{"*.COM"}, 1, ""},
      {{"--disk", "NOSUCH", "*"}, 1, ""},
      {{"DOOM.EXE", "NOTES.TXT"}, 0,
       "GAMES1\t" + games + "\t\\DOOM.EXE\t3000" + y2000 + "\n" + "\t" + nolabel + "\t\\NOTES.TXT\t7" + y2000 + "\n" +
           "TOOLS\t" + tools + "\t\\DOOM.EXE\t3000" + y2000 + "\n"},
      {{"--disks"}, 0,
       "GAMES1\t" + games + "\t3\t9216\t1448448\n\t" + nolabel + "\t1\t1024\t361472\nTOOLS\t" + tools +
           "\t3\t9216\t720896\n"},
      {{"--duplicates"}, 0,
       "GAMES1\t" + games + "\t\\DOOM.EXE\t3000" + y2000 + "\n" + "TOOLS\t" + tools + "\t\\DOOM.EXE\t3000" + y2000 + "\n"},
      {{"--duplicates", "--disk", "GAMES1"}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Found found = Find(c.args);
    EXPECT_EQ(found.status, c.status) << found.err;
    EXPECT_EQ(found.out, c.out);
  }
  const Found json = Find({"--json", "--disk", "GAMES1", "SETUP*"});
  // The JSON has fields the plain lines leave out, such as the serial number and the attributes,
  // and doubles the backslash of the path.
  EXPECT_EQ(json.out, "[\n  {\"label\": \"GAMES1\", \"serial\": \"1234-ABCD\", \"source\": \"" + games +
                          "\", \"path\": \"\\\\SETUPP~1.EXE\", \"name\": \"SETUPP~1.EXE\", \"long_name\": \"Setup "
                          "Program.exe\", \"size\": 5000, \"date\": \"2000-01-01T00:00:00\", \"attributes\": 32}\n]\n");
  // No match still prints a valid, empty array, so a program reading the output needs no special
  // case.
  EXPECT_EQ(Find({"--json", "NOSUCH"}).out, "[]\n");
  const Found groups = Find({"--json", "--duplicates"});
  // Duplicates are grouped in JSON: the name and size are given once, with the files that share
  // them in a list.
  EXPECT_NE(groups.out.find("{\"name\": \"DOOM.EXE\", \"size\": 3000, \"files\": ["), std::string::npos) << groups.out;
}

TEST_F(CatalogTest, NamesWithoutAnExtensionAreRecordedAndFound) {
  const std::string img = Image("plain.img");
  ASSERT_EQ(RunTool("cd " + Quote(dir.path.string()) + " && mkfs.fat -C --invariant -F 12 -n PLAIN plain.img 360 >/dev/null"
                    " && mcopy -i plain.img small ::/README && mcopy -i plain.img small ::/NOTES.TXT"),
            0);
  std::string messages;
  ASSERT_EQ(Batch({img}, &messages), 0) << messages;
  EXPECT_EQ(Find({"*."}).out, "PLAIN\t" + img + "\t\\README\t7\t2000-01-01 00:00\n");
  EXPECT_EQ(Find({"READ*"}).status, 0);
}

TEST_F(CatalogTest, NamesOfAnyBytesAreFoundAndTheirJsonIsUtf8) {
  // Host names are any bytes: overlong forms, surrogates and bytes of no character at all must
  // not reach the JSON as they stand.
  {
    // The records are written straight through BatchDb as those of a host folder, so the test
    // chooses the exact bytes of each name without having to create such files.
    BatchOptions options;
    options.Database = db;
    std::string error;
    std::unique_ptr<BatchDb> batch = BatchDb::Open(options, error);
    ASSERT_NE(batch, nullptr) << error;
    SourceFacts facts;
    facts.Path = "/disks/host";
    facts.FileName = "host";
    facts.Known = true;
    facts.Kind = "folder";
    CatalogDisk disk;
    disk.Ok = true;
    // In turn: an overlong pair, a surrogate, a value above U+10FFFF, a valid name and two bytes
    // that never occur in UTF-8. They share the short name NAME.TXT, so the *.TXT search returns
    // them by that name, whatever their long names hold.
    for (const char* name : {"\xC1\x89.TXT", "\xED\xA0\x80.TXT", "\xF4\x90\x80\x80.TXT", "caf\xC3\xA9.TXT", "\xFF\xFF.BIN"}) {
      CatalogEntry e;
      e.Name = "NAME.TXT";
      e.Directory = "A:\\";
      e.LongName = name;
      disk.Entries.push_back(e);
    }
    // Record comes before Commit, and the block then closes the database before the search opens
    // it.
    ASSERT_TRUE(batch->Record(facts, disk, error)) << error;
    ASSERT_TRUE(batch->Commit(error)) << error;
  }
  const Found found = Find({"--json", "*.TXT"});
  EXPECT_EQ(found.status, 0);
  // Each byte that does not belong to a character becomes one U+FFFD, so the three broken names
  // give two, three and four of them, and the valid name is unchanged.
  for (const char* replaced : {"\"\xEF\xBF\xBD\xEF\xBF\xBD.TXT\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.TXT\"",
                               "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.TXT\"", "\"caf\xC3\xA9.TXT\""})
    EXPECT_NE(found.out.find(std::string("\"long_name\": ") + replaced), std::string::npos) << replaced << "\n" << found.out;
  // A mask whose fixed start is FFh bytes (a Latin-1 name typed as it is stored) finds it too.
  EXPECT_EQ(Find({"\xFF\xFF*"}).status, 0);
}

// The steps build on one another: each run compares the images with the records and labels left by
// the runs before, so their order cannot be changed freely.
TEST_F(CatalogTest, ARescanReadsOnlyWhatChangedAndPrunesWhatIsGone) {
  std::string messages;
  ASSERT_EQ(BatchAll(&messages), 0) << messages;
  const fs::path labels = dir.path / "labels";
  // The marks change what the labels contain, yet the next run must still call the sources
  // unchanged: it matters that a label is there, not what is in it.
  Mark(labels / "games.prn");
  Mark(labels / "tools.prn");

  // Nothing changed: no source is opened again, so no label is written again.
  ASSERT_EQ(BatchAll(&messages), 0);
  EXPECT_NE(messages.find("3 of 3 labels done (3 unchanged)"), std::string::npos) << messages;
  EXPECT_TRUE(Marked(labels / "games.prn"));

  // A changed image replaces its record; a missing label file has its source read again.
  ASSERT_EQ(RunTool("cd " + Quote(dir.path.string()) + " && mcopy -i tools.img small ::/NEW.COM"), 0);
  fs::remove(labels / "nolabel.prn");
  ASSERT_EQ(BatchAll(&messages), 0);
  // Only games.img is left alone: tools.img has changed and nolabel.img has lost its label file.
  EXPECT_NE(messages.find("(1 unchanged)"), std::string::npos) << messages;
  EXPECT_TRUE(Marked(labels / "games.prn"));
  EXPECT_FALSE(Marked(labels / "tools.prn"));
  EXPECT_TRUE(fs::exists(labels / "nolabel.prn"));
  EXPECT_EQ(Find({"NEW.COM"}).status, 0);
  // NEW.COM makes the fourth file, and the row shows that the old record was replaced rather than
  // added to.
  EXPECT_NE(Find({"--disks"}).out.find("TOOLS\t" + Image("tools.img") + "\t4\t"), std::string::npos);

  // Another folder names the same source: it is still the one record, unchanged.
  const fs::path old_cwd = fs::current_path();
  fs::current_path(labels);
  // This is an EXPECT and not an ASSERT so that a failure does not leave the test before the
  // working folder is set back.
  EXPECT_EQ(Batch({"../games.img", "../tools.img", "../nolabel.img"}, &messages), 0);
  fs::current_path(old_cwd);
  EXPECT_NE(messages.find("(3 unchanged)"), std::string::npos) << messages;

  // --verify reads everything again.
  ASSERT_EQ(Batch({Image("games.img")}, &messages, [](BatchOptions& o) { o.Verify = true; }), 0);
  EXPECT_EQ(messages.find("unchanged"), std::string::npos) << messages;
  EXPECT_FALSE(Marked(labels / "games.prn"));

  // A source that is gone keeps its record until --prune, which needs no source.
  fs::remove(Image("nolabel.img"));
  // Leaving a source out of a run says nothing about whether it still exists, so its files can
  // still be found.
  EXPECT_EQ(Batch({Image("games.img"), Image("tools.img")}), 0);
  EXPECT_EQ(Find({"NOTES.TXT"}).status, 0);
  // With no sources given, the run only goes through the records. Exactly one is removed, because
  // the other two images are still in place.
  ASSERT_EQ(Batch({}, &messages, [](BatchOptions& o) { o.Prune = true; }), 0);
  EXPECT_NE(messages.find("1 records of sources that are gone removed"), std::string::npos) << messages;
  EXPECT_EQ(Find({"NOTES.TXT"}).status, 1);
  EXPECT_EQ(Find({"--disks"}).out.find(Image("nolabel.img")), std::string::npos);
}

// What could be read is recorded, but the disk must not count as unchanged afterwards. Otherwise
// the second run would skip it and report success while SUB is still unreadable.
TEST_F(CatalogTest, ADiskReadInPartIsReadAgainByTheNextRun) {
  const std::string img = Image("broken.img");
  ASSERT_EQ(RunTool("cd " + Quote(dir.path.string()) + " && mkfs.fat -C --invariant -F 12 -n BROKEN broken.img 1440"
                    " >/dev/null && mmd -i broken.img ::/SUB && mcopy -i broken.img small ::/SUB/IN.TXT"
                    " && mcopy -i broken.img small ::/TOP.TXT"),
            0);
  ASSERT_TRUE(testing::SetFat12Link(img, 2, 2));  // SUB's one cluster now leads to itself
  // Both runs must fail in the same way; the second is the one that would show a skipped source.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    std::string messages;
    EXPECT_EQ(Batch({img}, &messages), 1);
    EXPECT_NE(messages.find("cannot read A:\\SUB\\"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("unchanged"), std::string::npos) << messages;
  }
  // The file outside the damaged directory is in the catalogue all the same.
  EXPECT_EQ(Find({"TOP.TXT"}).status, 0);
}

// With --disks, duplicates are whole images with equal hashes, not files with equal names and
// sizes. The copy is listed first because "-" sorts before "." in the path.
TEST_F(CatalogTest, HashesFindOneImageUnderTwoNames) {
  fs::copy_file(Image("tools.img"), Image("tools-copy.img"));
  ASSERT_EQ(Batch({Image("games.img"), Image("tools.img"), Image("tools-copy.img")}, nullptr,
                  [](BatchOptions& o) { o.Hash = true; }),
            0);
  const Found same = Find({"--disks", "--duplicates"});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, "TOOLS\t" + Image("tools-copy.img") + "\t3\t9216\t720896\nTOOLS\t" + Image("tools.img") +
                          "\t3\t9216\t720896\n");
  std::string sha;
  // The hash is compared with that of sha256sum; the first 64 characters are the hexadecimal
  // digits, without the line end.
  ASSERT_EQ(RunTool("sha256sum " + Quote(Image("games.img")) + " | cut -d' ' -f1", &sha), 0);
  const Found json = Find({"--disks", "--json", "--disk", "GAMES1"});
  EXPECT_NE(json.out.find("\"hash\": \"" + sha.substr(0, 64) + "\""), std::string::npos) << json.out;
}

// A database of another program, or of a later schema, or no database at all.
TEST_F(CatalogTest, AFileThatIsNotOurCatalogueIsRefusedAndLeftAsItIs) {
  struct Case {
    const char* what;
    std::string sql;  // run on a fresh SQLite file; empty: a file of other bytes
    const char* message;
  };
  // The third case has the right application id, so it is refused only for its version, 2 against
  // the 1 known here.
  const Case cases[] = {
      {"other bytes", "", "not an SQLite database"},
      {"another program's", "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine');",
       "an SQLite database of another program"},
      {"a newer schema", "PRAGMA application_id = " + std::to_string(CatalogApplicationId) +
                             "; PRAGMA user_version = 2; CREATE TABLE disks (x);",
       "made by a newer Lablet (schema version 2; this one knows 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without a file, as SQLite would otherwise open the one left by the case
    // before.
    fs::remove(db);
    if (c.sql.empty()) {
      std::ofstream(db, std::ios::binary) << std::string(8192, 'x');
    } else {
      sqlite3* other = nullptr;
      ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(other, c.sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      // Closed before the bytes are read, so that the copy to compare with is complete and no lock
      // is left in the way.
      sqlite3_close(other);
    }
    const std::string before = Slurp(db);
    std::string messages;
    EXPECT_EQ(Batch({Image("games.img")}, &messages), 1);
    EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    const Found found = Find({"*"});
    EXPECT_EQ(found.status, 2);
    EXPECT_NE(found.err.find(c.message), std::string::npos) << found.err;
    // Both tools have tried the file by now. The same bytes, and no -wal file beside it, show that
    // neither changed it nor switched its journal mode.
    EXPECT_EQ(Slurp(db), before);
    EXPECT_FALSE(fs::exists(db + "-wal"));
  }
  fs::remove(db);
  // A search must not create a catalogue: opening a missing file the usual SQLite way would leave
  // a new one behind, and a mistyped path would look like an empty catalogue.
  const Found none = Find({"*"});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("no catalogue at " + db), std::string::npos) << none.err;
  EXPECT_FALSE(fs::exists(db));
}

// A second connection plays the other program. The batch run answers with 1 and the search with 2,
// each with the same message, and both at once because the fixture sets no waiting time.
TEST_F(CatalogTest, ALockedCatalogueIsReportedAndNotWaitedForever) {
  ASSERT_EQ(Batch({Image("games.img")}), 0);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &holder), SQLITE_OK);
  // Exclusive locking in WAL mode keeps readers out as well as writers.
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; DELETE FROM files;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  std::string messages;
  EXPECT_EQ(Batch({Image("tools.img")}, &messages), 1);
  EXPECT_NE(messages.find("is locked by another program"), std::string::npos) << messages;
  const Found found = Find({"*"});
  EXPECT_EQ(found.status, 2);
  EXPECT_NE(found.err.find("is locked by another program"), std::string::npos) << found.err;
  // The rollback brings back the deleted rows, and closing gives up the lock, which exclusive mode
  // keeps beyond the end of the transaction. Both are needed for the last search to find DOOM.EXE.
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(Find({"DOOM.EXE"}).status, 0);
}

// A mask can use an index if it has a fixed extension or a fixed beginning, such as GAME in
// GAME?.*. One with stars at both ends has neither. A single such mask among several makes the
// whole search read the table, since any file might match it.
TEST_F(CatalogTest, FixedExtensionsAndPrefixesAreAnsweredFromAnIndex) {
  ASSERT_EQ(Batch({Image("games.img")}), 0);
  std::string error;
  std::unique_ptr<CatalogDb> catalog = CatalogDb::Open(db, CatalogMode::Read, 0, error);
  ASSERT_NE(catalog, nullptr) << error;
  struct Case {
    std::vector<std::string> masks;
    bool indexed;
  };
  const Case cases[] = {
      {{"*.EXE"}, true},  {{"GAME?.*"}, true}, {{"DOOM.EXE"}, true}, {{"README"}, true},
      {{"*.EXE", "SET*"}, true}, {{"*DOOM*"}, false}, {{"*.EXE", "*X*"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.masks));
    FindOptions options;
    options.Patterns = c.masks;
    const std::string plan = FindQueryPlan(options, *catalog);
    // Without this an empty plan would pass as indexed, because the text looked for below would be
    // missing from it.
    ASSERT_FALSE(plan.empty());
    // SQLite describes a walk through all rows as SCAN and a lookup by index as SEARCH; f is the
    // name the query gives the table of files.
    EXPECT_EQ(plan.find("SCAN f") == std::string::npos, c.indexed) << plan;
  }
}

}  // namespace
}  // namespace lablet
