#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "preview/escp_interpreter.hpp"
#include "preview/label_drawing.hpp"
#include "preview/label_stream.hpp"
#include "preview/picture_compare.hpp"
#include "preview/preview_target.hpp"
#include "support/test_env.hpp"

namespace lablet {
namespace {

namespace fs = std::filesystem;
using testing::LabelStream;

class LabelOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testing::MakeScratchDir("preview");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(Path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  static std::string Render() { return std::string(LABLET_BINARY_DIR) + "/lablet-render"; }

  fs::path dir;
};

using testing::ReadPicture;
using testing::Picture;

Picture ReadPng(const std::string& path) { return ReadPicture(path); }

TEST_F(LabelOutput, PngSizeFollowsTheResolution) {
  const std::vector<uint8_t> bytes = LabelStream();
  PrintedStream s = InterpretEscpStream(bytes.data(), bytes.size());
  const LabelLayout layout = CutIntoLabels(s);
  for (int dpi : {MinPreviewDpi, 72, 150, 300}) {
    SCOPED_TRACE(dpi);
    std::string error;
    const std::string path = Path("label-" + std::to_string(dpi) + ".png");
    ASSERT_TRUE(WriteLabelPng(s, layout, 0, dpi, path, error)) << error;
    const Picture picture = ReadPng(path);
    EXPECT_EQ(picture.width, 3 * dpi);  // the label's lines fit a 3-inch page
    EXPECT_EQ(picture.height, 3 * dpi);
  }
  std::vector<uint8_t> png;
  std::string error;
  EXPECT_FALSE(EncodeLabelPng(s, layout, 0, MaxPreviewDpi + 1, png, error));
}

TEST_F(LabelOutput, ADotInTheTopLeftCornerIsDrawnAtEveryResolution) {
  // Its stamp starts left of and above the picture (a sanitizer build checks that no pointer is
  // made to before the picture's first pixel).
  const std::vector<uint8_t> bytes = {0x1B, 'K', 1, 0, 0x80};
  PrintedStream s = InterpretEscpStream(bytes.data(), bytes.size());
  const LabelLayout layout = CutIntoLabels(s);
  for (int dpi : {MinPreviewDpi, 15, 72}) {
    std::vector<uint8_t> png;
    std::string error;
    EXPECT_TRUE(EncodeLabelPng(s, layout, 0, dpi, png, error)) << dpi << ": " << error;
  }
}

TEST_F(LabelOutput, PngShowsInkWhereThePinsStruck) {
  // A 1/60-inch bar of 60 columns: one inch long, 8 pins high, from the head's first column.
  std::vector<uint8_t> bytes = {0x1B, 'K', 60, 0};
  bytes.insert(bytes.end(), 60, 0xFF);
  WriteFile("bar.prn", bytes);
  std::string output;
  ASSERT_EQ(testing::Run(Render() + " " + Path("bar.prn") + " -o " + Path("bar.png") + " --dpi 100",
                         &output),
            0)
      << output;
  const Picture picture = ReadPng(Path("bar.png"));
  ASSERT_EQ(picture.width, 300);
  // Pixel centres next to dot centres: columns 0, 27 and 59 of pin row 3, past the end, below.
  EXPECT_TRUE(picture.Dark(1, 5));
  EXPECT_TRUE(picture.Dark(46, 5));
  EXPECT_TRUE(picture.Dark(99, 5));
  EXPECT_FALSE(picture.Dark(104, 5));
  EXPECT_FALSE(picture.Dark(46, 14));
  EXPECT_FALSE(picture.Dark(150, 150));
}

TEST_F(LabelOutput, CommandLineWritesPdfPagesThatPdftoppmRenders) {
  std::vector<uint8_t> three;
  for (int i = 0; i < 3; ++i) {
    const std::vector<uint8_t> one = LabelStream();
    three.insert(three.end(), one.begin(), one.end());
  }
  WriteFile("three.prn", three);
  std::string output;
  ASSERT_EQ(testing::Run(Render() + " " + Path("three.prn") + " -o " + Path("three.pdf"), &output),
            0)
      << output;
  EXPECT_EQ(output, "");
  ASSERT_EQ(testing::Run("pdfinfo " + Path("three.pdf"), &output), 0) << output;
  EXPECT_NE(output.find("Pages:           3"), std::string::npos) << output;
  EXPECT_NE(output.find("216 x 216 pts"), std::string::npos) << output;
  ASSERT_EQ(testing::Run("pdftoppm -r 40 -png " + Path("three.pdf") + " " + Path("page"), &output),
            0)
      << output;
  for (int page = 1; page <= 3; ++page) {
    const Picture picture = ReadPng(Path("page-" + std::to_string(page) + ".png"));
    EXPECT_EQ(picture.width, 120);
    int dark = 0;
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x) dark += picture.Dark(x, y);
    EXPECT_GT(dark, 100) << page;
  }

  // As PNG, the same stream gives one picture per label.
  ASSERT_EQ(testing::Run(Render() + " " + Path("three.prn") + " -o " + Path("out.png") +
                             " --dpi 50",
                         &output),
            0)
      << output;
  for (int page = 1; page <= 3; ++page) {
    const Picture picture = ReadPng(Path("out-" + std::to_string(page) + ".png"));
    EXPECT_EQ(picture.width, 150);
    EXPECT_EQ(picture.height, 150);
  }
  EXPECT_FALSE(fs::exists(Path("out.png")));
}

TEST_F(LabelOutput, OverprintedDotsLookAsStruckOnce) {
  // The same block struck 200 times on one line (no line spacing) looks as it does struck once.
  std::vector<uint8_t> once = {0x1B, '3', 0, 0xDB, 0x0D, 0x0A};
  std::vector<uint8_t> many = {0x1B, '3', 0};
  for (int i = 0; i < 200; ++i) many.insert(many.end(), {0xDB, 0x0D, 0x0A});
  std::vector<uint8_t> png[2];
  int i = 0;
  for (const std::vector<uint8_t>& bytes : {once, many}) {
    PrintedStream s = InterpretEscpStream(bytes.data(), bytes.size());
    const LabelLayout layout = CutIntoLabels(s);
    std::string error;
    ASSERT_TRUE(EncodeLabelPng(s, layout, 0, 300, png[i++], error)) << error;
  }
  EXPECT_EQ(png[1], png[0]);
}

TEST_F(LabelOutput, CommandLineReadsTheCalibratedUnit) {
  // ESC 3 30 then a line feed: 1/6 inch on a 1/180 printer, 30/216 inch on a 9-pin one.
  WriteFile("cal.prn", {0x1B, '3', 30, 'X', 0x0D, 0x0A, 'X', 0x0D, 0x0A});
  std::string output;
  for (const char* unit : {"216", "180"}) {
    const std::string png = Path(std::string("cal-") + unit + ".png");
    ASSERT_EQ(testing::Run(Render() + " " + Path("cal.prn") + " -o " + png + " --dpi 216 --unit " +
                               unit,
                           &output),
              0)
        << output;
    // At 216 dpi a 1/216-inch step is 10 pixels: the second X starts one line below the first.
    const Picture picture = ReadPng(png);
    const int line = std::string(unit) == "180" ? 36 : 30;
    // The first X is 7 pins (under 25 pixels) high.
    int first_top = -1, second_top = -1;
    for (int y = 0; y < picture.height && second_top < 0; ++y) {
      bool any = false;
      for (int x = 0; x < 40; ++x) any |= picture.Dark(x, y);
      if (any && first_top < 0) first_top = y;
      else if (any && y >= first_top + 25) second_top = y;
    }
    EXPECT_EQ(second_top - first_top, line) << unit;
  }
}

TEST_F(LabelOutput, CommandLineErrorsAndNotes) {
  WriteFile("label.prn", LabelStream());
  WriteFile("odd.prn", {0x1B, 'x', 1, 0x1B, '~', 'A'});
  WriteFile("feed.prn", {0x1B, '3', 1, 0x0D, 0x0A});
  WriteFile("lq.prn", {0x1B, '+', 24, 'A'});
  std::vector<uint8_t> wide = {0x1B, 'K', 0xE8, 0x03};
  wide.insert(wide.end(), 1000, 0x80);
  WriteFile("wide.prn", wide);
  const std::string in = Path("label.prn"), png = " -o " + Path("x.png");
  struct Case {
    std::string args;
    int status;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"--help", 0, "usage: lablet-render"},
      {"--version", 0, "lablet-render (Lablet) 2.11"},
      {in, 2, "no output file"},
      {"-o " + Path("x.png"), 2, "no input file"},
      {in + " -o " + Path("x.gif"), 2, "must end in .png or .pdf"},
      {in + png + " --dpi 5", 2, "--dpi must be"},
      {in + png + " --dpi many", 2, "--dpi must be"},
      {in + png + " --unit 200", 2, "--unit must be"},
      {in + png + " --printer-class 12pin", 2, "--printer-class must be 9pin or 24pin"},
      {in + png + " --page-length 30in", 2, "--page-length must be"},
      {in + png + " --page-length 11", 2, "--page-length must be"},
      {in + png + " --carriage 10", 2, "--carriage must be 8 or 13.6"},
      {in + png + " --vector", 2, "--vector is for a PDF"},
      {in + png + " --printer-class 24pin --unit 180", 2, "--unit is a 9-pin printer's"},
      {in + png + " --frobnicate", 2, "unknown option"},
      {Path("missing.prn") + png, 1, "No such file"},
      {in + " -o " + Path("no/such/dir/x.png"), 1, "x.png"},
      {Path("odd.prn") + " -o " + Path("odd.pdf"), 0,
       "1 code not printed, so content may be missing (ESC ~); --verbose lists"},
      {Path("odd.prn") + " -o " + Path("odd.pdf") + " --verbose", 0,
       "skipped 1 x ESC x 1 (letter quality, printed with the draft characters): printed in "
       "another form"},
      {Path("feed.prn") + png, 1, "feed.prn: the stream puts no ink on the paper; nothing written"},
      {Path("lq.prn") + png, 0, "printed on a 24-pin printer, as the stream uses ESC +"},
      {Path("wide.prn") + png, 0,
       "520 dots lie past the 8-inch carriage (up to 16.65 inches) and are not printed; "
       "--carriage 13.6 prints a wider line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string output;
    EXPECT_EQ(testing::Run(Render() + " " + c.args, &output), c.status);
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
  }
  EXPECT_FALSE(fs::exists(Path("x.png")) && fs::file_size(Path("x.png")) == 0);
}

TEST_F(LabelOutput, NoInkWritesNothing) {
  WriteFile("feed.prn", {0x0D, 0x0A, 0x0C});
  EXPECT_EQ(testing::Run(Render() + " " + Path("feed.prn") + " -o " + Path("feed.png")), 1);
  EXPECT_FALSE(fs::exists(Path("feed.png")));
}

// The label Lablet prints renders as it did before the raster path: the picture of the same
// stream made then (tests/preview/fixtures, 300 dpi, in grey) and now have every ink pixel
// within a pixel of the other's ink, the same ink to 1%, and grey levels that differ by under 2
// of 255 on average. What differs is the edge of the dots: the old path drew each dot as a cairo
// arc, the new one stamps it from a 4 x 4 sampled shape.
TEST_F(LabelOutput, LabelRendersAsBefore) {
  testing::LabelStreamShape shape;
  shape.file_names = 63;
  const std::vector<uint8_t> bytes = LabelStream(shape);
  PrintedStream s = InterpretEscpStream(bytes.data(), bytes.size());
  const LabelLayout layout = CutIntoLabels(s);
  std::string error;
  ASSERT_TRUE(WriteLabelPng(s, layout, 0, 300, Path("now.png"), error)) << error;
  const Picture now = ReadPng(Path("now.png"));
  const Picture before =
      ReadPng(std::string(LABLET_SOURCE_DIR) + "/tests/preview/fixtures/label-before-300dpi.png");
  ASSERT_EQ(now.width, before.width);
  ASSERT_EQ(now.height, before.height);
  EXPECT_EQ(testing::InkCovered(before, now, 1), 1.0);
  EXPECT_EQ(testing::InkCovered(now, before, 1), 1.0);
  double ink_now = 0, ink_before = 0, difference = 0;
  for (size_t i = 0; i < now.grey.size(); ++i) {
    ink_now += 255 - now.grey[i];
    ink_before += 255 - before.grey[i];
    difference += std::abs(now.grey[i] - before.grey[i]);
  }
  EXPECT_NEAR(ink_now / ink_before, 1.0, 0.01);
  EXPECT_LT(difference / static_cast<double>(now.grey.size()), 2.0);
}

TEST_F(LabelOutput, PdfHoldsOneImageAPageOrTheDotsAsVectors) {
  testing::LabelStreamShape shape;
  shape.file_names = 63;
  std::vector<uint8_t> two = LabelStream(shape);
  const std::vector<uint8_t> one = two;
  two.insert(two.end(), one.begin(), one.end());
  WriteFile("one.prn", one);
  WriteFile("two.prn", two);
  std::string output;
  ASSERT_EQ(testing::Run(Render() + " " + Path("one.prn") + " -o " + Path("one.pdf")), 0);
  EXPECT_LT(fs::file_size(Path("one.pdf")), 100u * 1024);  // a full label
  ASSERT_EQ(
      testing::Run(Render() + " " + Path("two.prn") + " -o " + Path("two.pdf") + " --dpi 150"), 0);
  ASSERT_EQ(testing::Run("pdfimages -list " + Path("two.pdf"), &output), 0) << output;
  // The header, its rule, and one 450 x 450 grey image on each page.
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 4) << output;
  EXPECT_NE(output.find("   1     0 image     450   450  gray"), std::string::npos) << output;
  EXPECT_NE(output.find("   2     1 image     450   450  gray"), std::string::npos) << output;

  // As vectors: no image, and the same ink as the PNG.
  ASSERT_EQ(
      testing::Run(Render() + " " + Path("one.prn") + " -o " + Path("vector.pdf") + " --vector"),
      0);
  ASSERT_EQ(testing::Run("pdfimages -list " + Path("vector.pdf"), &output), 0);
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 2) << output;
  ASSERT_EQ(
      testing::Run("pdftoppm -r 100 -png -singlefile " + Path("vector.pdf") + " " + Path("vector")),
      0);
  ASSERT_EQ(
      testing::Run(Render() + " " + Path("one.prn") + " -o " + Path("raster.png") + " --dpi 100"),
      0);
  const Picture vector = ReadPng(Path("vector.png")), raster = ReadPng(Path("raster.png"));
  ASSERT_EQ(vector.width, raster.width);
  EXPECT_GT(testing::InkCovered(vector, raster, 1), 0.99);
  EXPECT_GT(testing::InkCovered(raster, vector, 1), 0.99);
}

TEST_F(LabelOutput, PageLengthGivesOnePicturePerForm) {
  WriteFile("pages.prn", {'A', 0x0C, 'B', 0x0C});
  std::string output;
  ASSERT_EQ(testing::Run(Render() + " " + Path("pages.prn") + " -o " + Path("page.png") +
                             " --dpi 20 --page-length 101.6mm",
                         &output),
            0)
      << output;
  EXPECT_NE(output.find("2 pages written to"), std::string::npos) << output;
  for (const char* name : {"page-1.png", "page-2.png"}) {
    const Picture page = ReadPng(Path(name));
    EXPECT_EQ(page.width, 60) << name;
    EXPECT_EQ(page.height, 80) << name;  // 4 inches
    EXPECT_GT(testing::DarkPixels(page), 0) << name;
  }
  EXPECT_FALSE(fs::exists(Path("page-3.png")));
}

TEST_F(LabelOutput, PreviewTargetWritesTheNextNumberedLabel) {
  const std::string folder = Path("labels/new");
  const std::vector<uint8_t> label = LabelStream();
  EXPECT_EQ(RenderJobToDir(label, folder), "Label written to " + folder + "/label-0001.png");
  EXPECT_EQ(RenderJobToDir(label, folder), "Label written to " + folder + "/label-0002.png");
  for (const char* name : {"label-0001.png", "label-0001.pdf", "label-0002.png", "label-0002.pdf"})
    EXPECT_TRUE(fs::exists(fs::path(folder) / name)) << name;
  EXPECT_EQ(ReadPng(folder + "/label-0002.png").width, 900);
  std::string output;
  EXPECT_EQ(testing::Run("pdftoppm -r 20 -png " + folder + "/label-0002.pdf " + Path("check")), 0);

  // Numbers follow the highest one there, whichever of the two files holds it.
  std::ofstream(fs::path(folder) / "label-0041.pdf").put('x');
  std::ofstream(fs::path(folder) / "label-9x.png").put('x');
  EXPECT_EQ(RenderJobToDir(label, folder), "Label written to " + folder + "/label-0042.png");

  // A job of two labels takes two numbers.
  std::vector<uint8_t> two = label;
  two.insert(two.end(), label.begin(), label.end());
  EXPECT_EQ(RenderJobToDir(two, folder),
            "2 labels written to " + folder + "/label-0043.png .. label-0044.png");
}

TEST_F(LabelOutput, PreviewTargetReadsACalibratedStreamInItsPrintersUnit) {
  // Six lines of 180 units: six inches, two labels, on a printer whose step is 1/180 inch; the
  // same bytes on a 1/216 printer move five inches, and the mark after them lands on the second.
  std::vector<uint8_t> stream = {'A', 0x1B, '3', 180};
  for (int i = 0; i < 6; ++i) stream.insert(stream.end(), {0x0D, 0x0A});
  stream.push_back('B');
  const std::string folder = Path("calibrated");
  EXPECT_EQ(RenderCalibratedJobToDir(stream, folder, 180),
            "3 labels written to " + folder + "/label-0001.png .. label-0003.png");
  EXPECT_EQ(RenderCalibratedJobToDir(stream, folder, 216),
            "2 labels written to " + folder + "/label-0004.png .. label-0005.png");
}

TEST_F(LabelOutput, PreviewTargetSkipsPaperFeedsAndReportsErrors) {
  const std::string folder = Path("feeds");
  EXPECT_EQ(RenderJobToDir({0x1B, '3', 1, 0x0D, 0x0A}, folder), "");
  EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));

  WriteFile("blocker", {'x'});
  const std::string message = RenderJobToDir(LabelStream(), Path("blocker"));
  EXPECT_EQ(message.rfind("Preview failed", 0), 0u) << message;
}

}  // namespace
}  // namespace lablet
