// Streams that Lablet did not write: Ghostscript's ESC/P drivers print two small PostScript pages
// of fills and strokes, and each page the model draws from the stream must hold the ink of
// Ghostscript's own raster of the same page, where it is and nowhere else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "preview/dot_raster.hpp"
#include "preview/escp_interpreter.hpp"
#include "preview/picture_compare.hpp"
#include "support/test_env.hpp"

namespace lablet {
namespace {

namespace fs = std::filesystem;

constexpr int Dpi = 100;
constexpr int32_t PageInches = 4;

struct Driver {
  const char* device;
  PrinterClass printer_class;
  // Where the stream's first dot column and line stand on the page, in points: st800 prints only
  // its printable area, which begins at its left margin cut down to whole bytes of dots and at
  // its top margin; the others, with /Margins [0 0], at the page's corner.
  double origin_x, origin_y;
};

std::ostream& operator<<(std::ostream& out, const Driver& d) { return out << d.device; }

// Two pages of 4 x 4 inches, the drawing within every driver's printable area. `shift` goes
// first on each page: the reference pages move their drawing to where the stream puts it.
std::string Document(const std::string& shift) {
  return "%!PS\n<< /PageSize [288 288] /Margins [0 0] >> setpagedevice\n"
         "gsave " + shift + " 0 setgray\n"
         "50 60 moveto 90 0 rlineto 0 50 rlineto -90 0 rlineto closepath fill\n"
         "newpath 160 160 40 0 360 arc 4 setlinewidth stroke\n"
         "newpath 40 230 moveto 210 40 lineto 2 setlinewidth stroke\n"
         "newpath 150 60 moveto 210 60 lineto 180 110 lineto closepath fill\n"
         "newpath 40 140 moveto 120 140 lineto 0.5 setlinewidth stroke\n"
         "grestore showpage\n"
         "gsave " + shift + " 0 setgray\n"
         "newpath 100 180 30 0 360 arc fill\n"
         "newpath 60 50 150 60 rectstroke\n"
         "newpath 200 40 moveto 200 230 lineto 3 setlinewidth stroke\n"
         "grestore showpage\n";
}

class GhostscriptStreams : public ::testing::TestWithParam<Driver> {
 protected:
  void SetUp() override { dir = testing::MakeScratchDir("gs-streams"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  void Gs(const std::string& args) const {
    std::string output;
    ASSERT_EQ(testing::Run("gs -q -dSAFER -dBATCH -dNOPAUSE " + args, &output), 0) << output;
  }

  fs::path dir;
};

TEST_P(GhostscriptStreams, PagesHoldGhostscriptsInkWhereItIs) {
  const Driver& driver = GetParam();
  Write("page.ps", Document(""));
  // Our pictures keep a pin pitch (one point) of paper left of the head's first column.
  Write("reference.ps", Document(std::to_string(1 - driver.origin_x) + " " +
                                 std::to_string(driver.origin_y) + " translate"));
  Gs(std::string("-sDEVICE=") + driver.device + " -sOutputFile=" + Path("page.prn") + " " +
     Path("page.ps"));
  Gs("-sDEVICE=pnggray -r" + std::to_string(Dpi) + " -sOutputFile=" + Path("reference-%d.png") +
     " " + Path("reference.ps"));

  std::ifstream in(Path("page.prn"), std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  PrinterOptions options;
  options.page_length_units = PageInches * UnitsPerInch;
  PrintedStream stream = InterpretEscpStream(bytes.data(), bytes.size(), options);
  EXPECT_EQ(stream.printer_class, driver.printer_class);
  EXPECT_FALSE(stream.reached_limit);
  EXPECT_EQ(stream.dots_beyond_carriage + stream.dots_beyond_margin, 0);
  for (const SkippedCode& code : stream.skipped)
    EXPECT_NE(code.effect, SkipEffect::Lost) << code.code;
  const LabelLayout layout = CutIntoLabels(stream);
  ASSERT_EQ(layout.pages.size(), 2u);

  for (size_t page = 0; page < 2; ++page) {
    SCOPED_TRACE(page + 1);
    GreyPicture ours;
    std::string error;
    ASSERT_TRUE(RasterizePage(stream, layout, page, Dpi, ours, error)) << error;
    testing::Picture drawn;
    drawn.width = ours.width, drawn.height = ours.height, drawn.grey = ours.pixels;
    const testing::Picture reference =
        testing::ReadPicture(Path("reference-" + std::to_string(page + 1) + ".png"));
    ASSERT_EQ(reference.height, PageInches * Dpi);
    EXPECT_EQ(drawn.height, PageInches * Dpi);
    // The ink of each within a pixel (1/100 inch) of the other's, and the same box to 2 pixels.
    EXPECT_GE(testing::InkCovered(reference, drawn, 1), 0.995);
    EXPECT_GE(testing::InkCovered(drawn, reference, 1), 0.995);
    const testing::InkBox want = testing::BoxOfInk(reference), got = testing::BoxOfInk(drawn);
    EXPECT_NEAR(got.left, want.left, 2);
    EXPECT_NEAR(got.top, want.top, 2);
    EXPECT_NEAR(got.right, want.right, 2);
    EXPECT_NEAR(got.bottom, want.bottom, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, GhostscriptStreams,
    ::testing::Values(Driver{"epson", PrinterClass::NinePin, 0, 0},
                      Driver{"eps9mid", PrinterClass::NinePin, 0, 0},
                      Driver{"eps9high", PrinterClass::NinePin, 0, 0},
                      Driver{"ibmpro", PrinterClass::NinePin, 0, 0},
                      Driver{"epsonc", PrinterClass::TwentyFourPin, 0, 0},
                      Driver{"lq850", PrinterClass::TwentyFourPin, 0, 0},
                      Driver{"necp6", PrinterClass::TwentyFourPin, 0, 0},
                      Driver{"st800", PrinterClass::TwentyFourPin, 8, 24.48}),
    [](const ::testing::TestParamInfo<Driver>& info) { return std::string(info.param.device); });

}  // namespace
}  // namespace lablet
