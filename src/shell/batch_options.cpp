// lablet-batch's command line and the title pattern.
#include "shell/batch_options.hpp"

#include <charconv>

#include "preview/label_sheet.hpp"

namespace lablet {
namespace {

// Turns the arguments into a BatchOptions and fills in the title pattern. ParseBatchArgs walks the
// arguments once, checking values as it meets them; rules that join several options wait until the
// loop is over, so the order of options does not matter. The first error ends the parse with its
// message. ParseNumber, used through ParseOffset for --offset, takes a number only when it fills
// the whole text: "1.5" passes, "1.5mm" and an empty text do not. ExpandTitle stands apart and
// works on plain strings.
bool ParseNumber(std::string_view text, double& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "X,Y": two numbers of millimetres, either may be negative.
bool ParseOffset(const std::string& text, double& x, double& y) {
  // The first comma divides the text: "1.5,-2" gives x 1.5 and y -2, while "1,5,2" fails because
  // "5,2" is not a number. x may already be set when y fails.
  const size_t comma = text.find(',');
  return comma != std::string::npos && ParseNumber(std::string_view(text).substr(0, comma), x) &&
         ParseNumber(std::string_view(text).substr(comma + 1), y);
}

}  // namespace

// The options are spelled out here by hand, so a change in ParseBatchArgs needs the same change in
// this text.
std::string BatchUsage() {
  return "usage: lablet-batch [--config FILE] [--title TEXT] [--libref TEXT] [--subs]\n"
         "                    [--priority] [--format prn|png|pdf] [--catalog json|csv]\n"
         "                    [--out DIR] [--db FILE|default [--hash] [--verify]\n"
         "                    [--prune]] [--sheet letter-9|a4-10 | --sheet-file FILE]\n"
         "                    [--offset X,Y] [--start N] SOURCE...\n"
         "  SOURCE      a FAT disk image, a block device or a folder\n"
         "  --config    the settings to use (default: LABLET.CFG, found as at start-up)\n"
         "  --title     the disk title; {volume} stands for the volume ID, {name} for\n"
         "              the source's file name without its extension\n"
         "  --libref    the library reference\n"
         "  --subs      list the files of every subdirectory too\n"
         "  --priority  list files of the priority extensions first\n"
         "  --format    prn (the printer's bytes, always written), png or pdf (also\n"
         "              rendered)\n"
         "  --catalog   write DIR/catalog.json or DIR/catalog.csv for all sources\n"
         "  --out       the folder for the labels (default: the current folder)\n"
         "  --db        record each disk in the catalogue database FILE, which lablet-find\n"
         "              searches; default: ~/.local/share/lablet/catalog.sqlite. A source\n"
         "              whose record is up to date is not read again\n"
         "  --hash      with --db: record a SHA-256 of each image's content\n"
         "  --verify    with --db: read every source again, changed or not\n"
         "  --prune     with --db: remove the records of sources that no longer exist\n"
         "  --sheet     also lay all labels out on sheets of labels, DIR/sheets.pdf:\n"
         "              letter-9 (2.75 in labels, 3 x 3 on Letter) or a4-10 (70 x 52 mm,\n"
         "              2 x 5 on A4)\n"
         "  --sheet-file  the same with the sheet template in FILE\n"
         "  --offset    move the sheet's layout X mm right and Y mm down\n"
         "  --start     skip the first N cells of the first sheet\n"
         "  --help, --version  show this, or the version, and exit\n"
         "Exit status 1 when a source could not be read, or only in part.\n";
}

// Returns 0 to run, 1 for help, 2 for an error with its text in error, and 3 for the version. Help
// and version return at once: "--help --bogus" gives 1, "--bogus --help" gives 2. An option given
// twice keeps its last value. After a result other than 0, options may be partly filled.
int ParseBatchArgs(const std::vector<std::string>& args, BatchOptions& options, std::string& error) {
  bool options_done = false;
  bool placement = false;  // --offset or --start seen
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and an empty argument count as sources, and after "--" so does a name that begins
    // with a dash.
    if (options_done || a.empty() || a[0] != '-' || a == "-") {
      options.Sources.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
    } else if (a == "--help" || a == "-h") {
      return 1;
    } else if (a == "--version") {
      return 3;
    } else if (a == "--subs") {
      options.IncludeSubs = true;
    } else if (a == "--priority") {
      options.UsePriority = true;
    } else if (a == "--hash" || a == "--verify" || a == "--prune") {
      (a == "--hash" ? options.Hash : a == "--verify" ? options.Verify : options.Prune) = true;
    } else if (a.rfind("--db=", 0) == 0) {
      // The 5 is the length of "--db=". With nothing behind it the value is set but empty, which
      // the check after the loop refuses.
      options.Database = a.substr(5);
    } else if (a == "--db") {
      if (i + 1 >= args.size()) {
        error = "--db needs a file, or default";
        return 2;
      }
      options.Database = args[++i];
    } else if (a == "--config" || a == "--title" || a == "--libref" || a == "--format" ||
               a == "--catalog" || a == "--out" || a == "--sheet" || a == "--sheet-file" ||
               a == "--offset" || a == "--start") {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return 2;
      }
      // The next argument is taken as it stands, even with a leading dash; "--offset -1,2" depends
      // on that.
      const std::string& v = args[++i];
      // Notes that the option was given, whatever its value, so "--start 0" without a sheet is
      // refused as well.
      if (a == "--offset" || a == "--start") placement = true;
      if (a == "--config") options.ConfigFile = v;
      if (a == "--title") options.Title = v;
      if (a == "--libref") options.LibRef = v;
      if (a == "--out") options.OutDir = v;
      if (a == "--format") {
        if (v != "prn" && v != "png" && v != "pdf") {
          error = "--format takes prn, png or pdf";
          return 2;
        }
        options.Format = v;
      }
      if (a == "--sheet") {
        // Filled only to test the name; the options keep the name itself.
        SheetTemplate sheet;
        if (!BuiltInSheetTemplate(v, sheet)) {
          error = std::string("--sheet takes ") + BuiltInSheetTemplateNames() +
                  " (or use --sheet-file FILE)";
          return 2;
        }
        options.Sheet = v;
      }
      if (a == "--sheet-file") options.SheetFile = v;
      if (a == "--offset" && !ParseOffset(v, options.OffsetX, options.OffsetY)) {
        error = "--offset takes X,Y in millimetres, for instance 1.5,-2";
        return 2;
      }
      if (a == "--start") {
        // The number must reach the end of the text: "3" passes, "3x" stops early and is refused.
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), options.Start);
        if (ec != std::errc() || end != v.data() + v.size() || v.empty()) {
          error = "--start takes the number of cells already used, 0 or more";
          return 2;
        }
      }
      if (a == "--catalog") {
        if (v != "json" && v != "csv") {
          error = "--catalog takes json or csv";
          return 2;
        }
        options.Catalog = v;
      }
    } else {
      error = "unknown option " + a;
      return 2;
    }
  }
  // Catches both "--db=" and an empty argument after --db.
  if (options.Database && options.Database->empty()) {
    error = "--db needs a file, or default";
    return 2;
  }
  // Only the first of the three is named, in the order hash, verify, prune.
  if (!options.Database && (options.Hash || options.Verify || options.Prune)) {
    error = std::string(options.Hash ? "--hash" : options.Verify ? "--verify" : "--prune") + " works with --db";
    return 2;
  }
  // Pruning alone needs no source.
  if (options.Sources.empty() && !options.Prune) {
    error = "no SOURCE given";
    return 2;
  }
  // Asked after the loop, so "--start 3 --sheet a4-10" is as good as the other order.
  const bool sheet = !options.Sheet.empty() || !options.SheetFile.empty();
  if (!options.Sheet.empty() && !options.SheetFile.empty()) {
    error = "--sheet and --sheet-file cannot both be given";
    return 2;
  }
  if (!sheet && placement) {
    error = "--offset and --start need --sheet or --sheet-file";
    return 2;
  }
  return 0;
}

// Goes through the pattern once, from left to right. With volume GAMES and name disk1, "{volume}:
// {name}" gives "GAMES: disk1". Inserted text is not searched again, so a volume called "{name}"
// stays as it is, and an unknown mark such as "{date}" is copied character by character.
std::string ExpandTitle(const std::string& pattern, const std::string& volume, const std::string& name) {
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    // compare shortens the 8 to what is left of the pattern, so a "{vol" at its end is simply
    // unequal and is copied.
    if (pattern.compare(i, 8, "{volume}") == 0) {
      out += volume;
      i += 8;
    } else if (pattern.compare(i, 6, "{name}") == 0) {
      out += name;
      i += 6;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

}  // namespace lablet
