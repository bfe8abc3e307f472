// Label sheets: templates built in and read from files, the cell of each label, and the PDF as
// poppler renders it: the page count, and each label's place and scale measured on the pages.
#include "preview/label_sheet.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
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
using testing::LabelStream;

constexpr double MmPerInch = 25.4;

struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
  bool Empty() const { return right < left; }
};

// A grey picture: one byte a pixel, 0 black.
struct Grey {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  bool Ink(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)] < 128; }

  Box InkIn(int left, int top, int right, int bottom) const {
    Box box{right + 1, bottom + 1, -1, -1};
    for (int y = std::max(0, top); y <= std::min(height - 1, bottom); ++y)
      for (int x = std::max(0, left); x <= std::min(width - 1, right); ++x)
        if (Ink(x, y)) {
          box.left = std::min(box.left, x);
          box.top = std::min(box.top, y);
          box.right = std::max(box.right, x);
          box.bottom = std::max(box.bottom, y);
        }
    if (box.right < 0) box = Box{};
    return box;
  }
};

// A binary PGM ("P5") as pdftoppm -gray writes it.
bool ReadPgm(const fs::path& path, Grey& grey) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int depth = 0;
  in >> magic >> grey.width >> grey.height >> depth;
  in.get();
  if (magic != "P5" || depth != 255 || grey.width <= 0 || grey.height <= 0) return false;
  grey.pixels.resize(size_t(grey.width) * size_t(grey.height));
  in.read(reinterpret_cast<char*>(grey.pixels.data()), std::streamsize(grey.pixels.size()));
  return bool(in);
}

// The PNG of a label, as a grey picture.
Grey FromPng(const std::vector<uint8_t>& png) {
  struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t at;
  } reader{&png, 0};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->bytes->size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
        std::copy_n(r->bytes->data() + r->at, length, data);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  Grey grey;
  grey.width = cairo_image_surface_get_width(surface);
  grey.height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < grey.height; ++y)
    for (int x = 0; x < grey.width; ++x) {
      const uint32_t pixel = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
      grey.pixels.push_back(uint8_t((pixel >> 8) & 0xFF));  // green
    }
  cairo_surface_destroy(surface);
  return grey;
}

class LabelSheetTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = testing::MakeScratchDir("sheet"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Adds `count` labels, each with a bar of a different length, so that no two look alike.
  void AddLabels(LabelSheet& sheet, int count) {
    for (int i = 0; i < count; ++i) {
      testing::LabelStreamShape shape;
      shape.used_columns = 50 + 40 * i;
      size_t added = 0;
      std::string error;
      ASSERT_TRUE(AddJobToSheet(sheet, LabelStream(shape), 216, added, error)) << error;
      ASSERT_EQ(added, 1u);
    }
  }

  // Renders the PDF with poppler: one grey picture a page.
  std::vector<Grey> Render(const std::string& pdf, int dpi) {
    const std::string stem = (dir / "page").string();
    std::string output;
    EXPECT_EQ(testing::Run("pdftoppm -gray -r " + std::to_string(dpi) + " '" + pdf + "' '" + stem + "'",
                           &output),
              0)
        << output;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".pgm") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<Grey> pages(files.size());
    for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(ReadPgm(files[i], pages[i]));
    for (const fs::path& file : files) fs::remove(file);
    return pages;
  }

  // Each label's ink, measured on the rendered pages, against where the cell and the scale put
  // the ink of the label drawn alone; within a pixel and a half.
  void ExpectLabelsInTheirCells(const LabelSheet& sheet, const std::vector<Grey>& pages, int dpi) {
    const double px = dpi / MmPerInch;
    const SheetTemplate& t = sheet.Template;
    for (size_t i = 0; i < sheet.Labels.size(); ++i) {
      const SheetLabel& label = sheet.Labels[i];
      const Grey alone = FromPng(label.Png);
      const Box ink = alone.InkIn(0, 0, alone.width - 1, alone.height - 1);
      ASSERT_FALSE(ink.Empty());
      const double alone_px_mm = alone.width / label.Width;  // pixels a mm of the label alone
      const double scale = std::min(t.LabelWidth / label.Width, t.LabelHeight / label.Height);
      const SheetCell cell = CellOfLabel(t, sheet.Placement, i);
      const double left = cell.Left + (t.LabelWidth - label.Width * scale) / 2;
      const double top = cell.Top + (t.LabelHeight - label.Height * scale) / 2;
      const double want_left = (left + ink.left / alone_px_mm * scale) * px;
      const double want_top = (top + ink.top / alone_px_mm * scale) * px;
      const double want_right = (left + (ink.right + 1) / alone_px_mm * scale) * px;
      const double want_bottom = (top + (ink.bottom + 1) / alone_px_mm * scale) * px;

      ASSERT_LT(cell.Page, pages.size());
      const Grey& page = pages[cell.Page];
      // Looked for a little beyond where it should be: a label out of place shows as a box
      // cut short, and the neighbours (which may touch the cell) stay out of the search.
      const Box got = page.InkIn(int(want_left) - 4, int(want_top) - 4, int(want_right) + 4,
                                 int(want_bottom) + 4);
      SCOPED_TRACE("label " + std::to_string(i));
      ASSERT_FALSE(got.Empty());
      EXPECT_NEAR(got.left, want_left, 1.5);
      EXPECT_NEAR(got.top, want_top, 1.5);
      EXPECT_NEAR(got.right + 1, want_right, 1.5);
      EXPECT_NEAR(got.bottom + 1, want_bottom, 1.5);
    }
  }

  fs::path dir;
};

TEST_F(LabelSheetTest, LetterNineHoldsNineLabelsAPageInSourceOrderEachScaledToItsCell) {
  LabelSheet sheet;
  ASSERT_TRUE(BuiltInSheetTemplate("letter-9", sheet.Template));
  AddLabels(sheet, 10);
  // A label is the 3-inch square of the label stock.
  EXPECT_NEAR(sheet.Labels[0].Width, 3 * MmPerInch, 0.1);
  EXPECT_NEAR(sheet.Labels[0].Height, 3 * MmPerInch, 0.1);
  EXPECT_EQ(SheetPageCount(sheet), 2u);
  const std::string pdf = (dir / "sheets.pdf").string();
  std::string error;
  ASSERT_TRUE(WriteSheetPdf(sheet, pdf, error)) << error;
  EXPECT_FALSE(fs::exists(pdf + ".part"));
  const std::vector<Grey> pages = Render(pdf, 50);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].width, 425);  // 8.5 x 11 inches
  EXPECT_EQ(pages[0].height, 550);
  ExpectLabelsInTheirCells(sheet, pages, 50);
  // The second page holds its one label in the first cell and nothing else.
  const Box rest = pages[1].InkIn(int(3 * MmPerInch * 50 / MmPerInch), 0, 424, 549);
  EXPECT_TRUE(rest.Empty());
}

TEST_F(LabelSheetTest, AnOffsetMovesTheLayoutAndStartSkipsUsedCells) {
  LabelSheet sheet;
  ASSERT_TRUE(BuiltInSheetTemplate("a4-10", sheet.Template));
  sheet.Placement.OffsetX = 4;
  sheet.Placement.OffsetY = -3;
  sheet.Placement.Start = 7;
  AddLabels(sheet, 4);  // cells 8, 9 and 10 of the first sheet, then the first of the next
  EXPECT_EQ(CellOfLabel(sheet.Template, sheet.Placement, 0).Row, 3);
  EXPECT_EQ(CellOfLabel(sheet.Template, sheet.Placement, 0).Column, 1);
  EXPECT_EQ(CellOfLabel(sheet.Template, sheet.Placement, 3).Page, 1u);
  const std::string pdf = (dir / "a4.pdf").string();
  std::string error;
  ASSERT_TRUE(WriteSheetPdf(sheet, pdf, error)) << error;
  const std::vector<Grey> pages = Render(pdf, 60);
  ASSERT_EQ(pages.size(), 2u);
  ExpectLabelsInTheirCells(sheet, pages, 60);
  // Nothing in the cells the start skipped: the first three rows hold no ink.
  const double px = 60 / MmPerInch;
  const Box skipped = pages[0].InkIn(0, 0, pages[0].width - 1,
                                     int((sheet.Template.MarginTop - 3 + 3 * 52) * px) - 2);
  EXPECT_TRUE(skipped.Empty());
}

TEST_F(LabelSheetTest, AJobWithoutInkPlacesNoLabel) {
  LabelSheet sheet;
  ASSERT_TRUE(BuiltInSheetTemplate("letter-9", sheet.Template));
  size_t added = 9;
  std::string error;
  ASSERT_TRUE(AddJobToSheet(sheet, {0x1B, '3', 1, 0x0D, 0x0A}, 216, added, error));
  EXPECT_EQ(added, 0u);
  EXPECT_FALSE(WriteSheetPdf(sheet, (dir / "none.pdf").string(), error));
  EXPECT_FALSE(fs::exists(dir / "none.pdf"));
}

TEST(SheetTemplateTest, BuiltInTemplatesAreTheDisketteStocks) {
  SheetTemplate letter, a4, none;
  ASSERT_TRUE(BuiltInSheetTemplate("letter-9", letter));
  ASSERT_TRUE(BuiltInSheetTemplate("a4-10", a4));
  EXPECT_FALSE(BuiltInSheetTemplate("letter-30", none));
  std::string error;
  for (const SheetTemplate& t : {letter, a4}) EXPECT_TRUE(CheckSheetTemplate(t, error)) << t.Name << error;
  EXPECT_NEAR(letter.LabelWidth, 69.85, 1e-9);
  EXPECT_EQ(letter.Columns * letter.Rows, 9);
  EXPECT_EQ(a4.LabelWidth, 70);
  EXPECT_EQ(a4.LabelHeight, 52);
  EXPECT_EQ(a4.Columns * a4.Rows, 10);
}

TEST(SheetTemplateTest, ATemplateFileGivesItsSizesInAnyUnit) {
  SheetTemplate t;
  std::string error;
  ASSERT_TRUE(ParseSheetTemplate("# my stock\n"
                                 "page = letter\n"
                                 "label = 2.5in x 50.8 mm   # two inches high\n"
                                 "columns = 3\n"
                                 "ROWS=4\n"
                                 "pitch = 7cm x 144pt\n"
                                 "margins = 10 x 12.5\n",
                                 t, error))
      << error;
  EXPECT_NEAR(t.PageWidth, 215.9, 1e-9);
  EXPECT_NEAR(t.LabelWidth, 63.5, 1e-9);
  EXPECT_NEAR(t.LabelHeight, 50.8, 1e-9);
  EXPECT_EQ(t.Columns, 3);
  EXPECT_EQ(t.Rows, 4);
  EXPECT_NEAR(t.PitchX, 70, 1e-9);
  EXPECT_NEAR(t.PitchY, 50.8, 1e-9);
  EXPECT_NEAR(t.MarginLeft, 10, 1e-9);
  // Without pitch and margins the labels touch and stand in the middle of the page.
  ASSERT_TRUE(ParseSheetTemplate("page = a4\nlabel = 100 x 50\ncolumns = 2\nrows = 5\n", t, error));
  EXPECT_NEAR(t.PitchX, 100, 1e-9);
  EXPECT_NEAR(t.MarginLeft, 5, 1e-9);
  EXPECT_NEAR(t.MarginTop, 23.5, 1e-9);
}

TEST(SheetTemplateTest, AWrongTemplateIsRefusedWithItsReason) {
  const std::string base = "page = a4\nlabel = 70 x 52\ncolumns = 2\nrows = 5\n";
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"page = a4\nlabel = 70 x 52\ncolumns = 2\n", "the template gives no rows"},
      {base + "colour = red\n", "line 5: unknown key \"colour\" (page, label, columns, rows, pitch, margins)"},
      {base + "rows = 4\n", "line 5: rows is given twice"},
      {"page = a4\nlabel = 70 furlongs x 52\ncolumns = 2\nrows = 5\n", "line 2: cannot read the label \"70 furlongs x 52\""},
      {"page = a4\nlabel 70 x 52\n", "line 2: \"key = value\" expected"},
      {base + "pitch = 60 x 52\n", "the pitch is smaller than the label: the labels would overlap"},
      {base + "margins = 80 x 10\n", "the labels reach 220.0 mm across a page 210.0 mm wide"},
      {"page = a4\nlabel = 70 x 52\ncolumns = 2\nrows = 6\n", "the labels need 312.0 mm down a page 297.0 mm high"},
      {base + "margins = 10 x -1\n", "a margin is less than 0"},
      {"page = a4\nlabel = 0 x 52\ncolumns = 2\nrows = 5\n", "the label must be larger than 0"},
      {"page = a4\nlabel = 7 x 5\ncolumns = 200\nrows = 5\n", "columns and rows must be 1 to 100"},
  };
  for (const Case& c : cases) {
    SheetTemplate t;
    std::string error;
    EXPECT_FALSE(ParseSheetTemplate(c.text, t, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace
}  // namespace lablet
