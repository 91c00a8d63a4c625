// The drawn signature: where the ink is, how wide the line is, the rules of
// the line itself, what the headless renderer writes, and files that must
// end cleanly whatever they hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

#include "replay/render.h"
#include "replay/replay.h"
#include "replay/stroke_drawing.h"
#include "replay_test_support.h"
#include "test_support/temp_dir.h"

namespace kvq::replay::test {
namespace {

namespace fs = std::filesystem;

TEST(RenderTest, TheSimulatorsSignatureIsDrawnWhereItsSamplesAre) {
  const Trajectory t = Parsed(SimulatorXml());
  ASSERT_EQ(t.width, 600);
  ASSERT_EQ(t.height, 300);
  ASSERT_GT(t.samples.size(), 100u);
  const Picture pic = Render(t);
  ASSERT_EQ(pic.width(), 600);
  ASSERT_EQ(pic.height(), 300);

  // Every inked pixel lies near a sample: within half the widest pen, plus
  // the tails that run past the last point of a stroke.
  int far_ink = 0;
  for (int y = 0; y < pic.height(); ++y) {
    for (int x = 0; x < pic.width(); ++x) {
      if (!pic.Ink(x, y)) continue;
      double nearest = std::numeric_limits<double>::max();
      for (const Sample& s : t.samples) nearest = std::min(nearest, std::hypot(s.x - x, s.y - y));
      if (nearest > 12.0) ++far_ink;
    }
  }
  EXPECT_EQ(far_ink, 0);
  // And the pen-down samples carry ink (the first and last of a stroke may
  // fall before the curve starts or under its tail).
  int bare = 0, pressed = 0;
  for (const Sample& s : t.samples) {
    if (s.pressure == 0) continue;
    ++pressed;
    const int x = static_cast<int>(s.x), y = static_cast<int>(s.y);
    if (pic.InkCount(std::max(0, x - 3), std::max(0, y - 3), std::min(600, x + 4), std::min(300, y + 4)) == 0) ++bare;
  }
  EXPECT_LT(bare, pressed / 20) << bare << " of " << pressed << " samples without ink near them";
}

TEST(RenderTest, TheLineGrowsWiderWithPressure) {
  int previous = 0;
  for (const double p : {0.2, 0.5, 0.9}) {
    SCOPED_TRACE(p);
    const Picture pic = Render(Parsed(TrajectoryXml(400, 200, {Line(20, 380, 100, p, 0)})));
    // The column's inked height in the middle of the line.
    const int thickness = pic.InkCount(200, 0, 201, 200);
    EXPECT_GT(thickness, previous);
    EXPECT_NEAR(thickness, p * 10, 2.5);
    previous = thickness;
  }
}

TEST(RenderTest, NoLineJoinsTwoStrokes) {
  // Two strokes with a lift between them, far apart: nothing is drawn across
  // the gap, and both carry ink.
  const Picture pic = Render(Parsed(TrajectoryXml(
      400, 200, {Line(20, 120, 40, 0.5, 0), Line(280, 380, 160, 0.5, 1000)})));
  EXPECT_GT(pic.InkCount(0, 0, 140, 200), 200);
  EXPECT_GT(pic.InkCount(260, 0, 400, 200), 200);
  EXPECT_EQ(pic.InkCount(140, 0, 260, 200), 0);
}

TEST(StrokeDrawingTest, NearSamplesAreSkippedFinelyAtAStrokesStartAndCoarselyLater) {
  StrokeDrawing d;
  EXPECT_TRUE(d.AddPoint(10, 10, 5));
  EXPECT_FALSE(d.AddPoint(10.5f, 10.9f, 5));  // under a pixel away in both axes
  EXPECT_TRUE(d.AddPoint(11.5f, 10, 5));
  // Samples 1.5 pixels apart: kept while the start's finer test applies
  // (sixteen tested samples), then under the 4-pixel test only every other.
  StrokeDrawing e;
  std::vector<bool> kept;
  for (int i = 0; i < 24; ++i) kept.push_back(e.AddPoint(10 + 1.5f * i, 10, 5));
  EXPECT_EQ(std::count(kept.begin(), kept.begin() + 17, true), 17);
  EXPECT_LT(std::count(kept.begin() + 17, kept.end(), true), 7);
  // A lift with no stroke, or a second lift, changes nothing.
  StrokeDrawing f;
  EXPECT_FALSE(f.AddPoint(1, 1, 0));
  EXPECT_TRUE(f.AddPoint(1, 1, 3));
  EXPECT_TRUE(f.AddPoint(9, 1, 0));
  EXPECT_FALSE(f.AddPoint(9, 1, 0));
}

TEST(StrokeDrawingTest, TheFirstStrokeStartsWithAOnePixelPen) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 100);
  cairo_t* cr = cairo_create(s);
  StrokeDrawing d;
  std::vector<int> widths;
  for (int i = 0; i < 12; ++i) {
    if (d.AddPoint(10.0f + 6 * i, 50, 8)) {
      d.PaintNext(cr);
      widths.push_back(d.current_width());
    }
  }
  ASSERT_GE(widths.size(), 6u);
  EXPECT_EQ(widths[0], 0);  // one point: nothing to draw yet
  EXPECT_EQ(widths[1], 1);
  EXPECT_EQ(widths.back(), 8);  // and reaches the pressure's width
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

TEST(RenderTest, ThePngHasTheAreasSizeAndTheFramesEndInTheFinishedSignature) {
  testsupport::TempDir dir;
  // One second of writing: frames at 0, 33, ... 1000 ms and the final one.
  const Trajectory t = Parsed(TrajectoryXml(320, 160, {Line(10, 310, 80, 0.5, 0, 3, 10)}));
  ASSERT_EQ(t.samples.back().t, 1000);
  ASSERT_TRUE(RenderPng(t, dir.File("sig.png")));
  const Picture png = LoadPng(dir.File("sig.png"));
  ASSERT_EQ(png.width(), 320);
  ASSERT_EQ(png.height(), 160);
  EXPECT_EQ(png.At(0, 0), kBackgroundRgb);
  EXPECT_GT(png.InkCount(), 300 * 3);

  const FramesResult frames = RenderFrames(t, dir.File("frames"));
  ASSERT_TRUE(frames.ok);
  EXPECT_EQ(frames.frames, 31);
  int previous_ink = -1;
  for (int k = 0; k < frames.frames; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", k);
    const Picture frame = LoadPng(dir.File("frames/") + name);
    const int ink = frame.InkCount();
    EXPECT_GE(ink, previous_ink) << name;  // the signature only grows
    previous_ink = ink;
  }
  EXPECT_EQ(previous_ink, png.InkCount());
  EXPECT_FALSE(fs::exists(dir.path() / "frames" / "frame-00031.png"));
}

// Files that must end cleanly: the render finishes, on an area of the size
// the replay would use.
struct OddFile {
  const char* what;
  std::string xml;
  bool well_formed;
  int width, height;
};

std::string Repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

std::vector<OddFile> OddFiles() {
  const std::string root = R"(<ArrayOfPS xmlns:xsi="400,200">)";
  const std::string end = "</ArrayOfPS>";
  auto ps = [](const char* act, const std::string& pifs) {
    return std::string("<Ps act=\"") + act + "\"><parameters>" + pifs + "</parameters></Ps>";
  };
  std::string large = root;
  for (int i = 0; i < 50000; ++i) {
    large += ps(i % 50 == 0 ? "0" : "2", "<pif x=\"" + std::to_string(i % 400) + "\" y=\"" +
                                            std::to_string((i * 7) % 200) + "\" p=\"0.5\" t=\"" +
                                            std::to_string(i) + "\" i=\"0\"/>");
  }
  large += end;
  return {
      {"empty", root + end, true, 400, 200},
      {"one sample", root + ps("2", R"(<pif x="5" y="5" p="0.5" t="0" i="0"/>)") + end, true, 400, 200},
      {"unsorted times", root + ps("2", R"(<pif x="5" y="5" p="0.5" t="900" i="0"/><pif x="50" y="50" p="0.5" t="10" i="1"/><pif x="90" y="20" p="0.5" t="500" i="2"/>)") + end, true, 400, 200},
      {"huge coordinates", root + ps("2", R"(<pif x="1e308" y="-1e308" p="0.5" t="0" i="0"/><pif x="99999999999" y="5" p="0.5" t="1" i="1"/><pif x="5" y="5" p="0.5" t="2" i="2"/>)") + end, true, 400, 200},
      {"size without comma", R"(<ArrayOfPS xmlns:xsi="400">)" + ps("2", R"(<pif x="5" y="5" p="0.5" t="0" i="0"/><pif x="50" y="50" p="0.5" t="1" i="1"/>)") + end, true, kDefaultAreaWidth, kDefaultAreaHeight},
      {"huge size", R"(<ArrayOfPS xmlns:xsi="100000,99999999">)" + ps("2", R"(<pif x="5" y="5" p="0.5" t="0" i="0"/><pif x="50000" y="50" p="0.5" t="1" i="1"/>)") + end, true, kMaxAreaSide, kMaxAreaSide},
      {"non-numeric attributes", root + ps("x", R"(<pif x="a" y="b" p="c" t="d" i="e"/><pif x="" y="" p="" t="" i=""/>)") + end, true, 400, 200},
      {"huge pressure", root + ps("2", R"(<pif x="5" y="5" p="9e9" t="0" i="0"/><pif x="300" y="150" p="9e9" t="1" i="1"/><pif x="10" y="190" p="9e9" t="2" i="2"/>)") + ps("1", R"(<pif x="10" y="190" p="0" t="3" i="3"/>)") + end, true, 400, 200},
      {"not XML", "this is not XML at all", false, 0, 0},
      {"deeply nested", Repeat("<a>", 100000) + Repeat("</a>", 100000), false, 0, 0},
      {"very large", large, true, 400, 200},
  };
}

TEST(RenderTest, OddFilesEndCleanly) {
  testsupport::TempDir dir;
  for (const OddFile& c : OddFiles()) {
    SCOPED_TRACE(c.what);
    const std::string xml_path = dir.File("odd.xml");
    std::ofstream(xml_path, std::ios::binary) << c.xml;
    const std::optional<Trajectory> t = ReadTrajectoryFile(xml_path);
    ASSERT_EQ(t.has_value(), c.well_formed);
    if (!t) continue;
    ASSERT_TRUE(RenderPng(*t, dir.File("odd.png")));
    const Picture png = LoadPng(dir.File("odd.png"));
    EXPECT_EQ(png.width(), c.width);
    EXPECT_EQ(png.height(), c.height);
  }
}

TEST(RenderTest, AFileLargerThanAnyTrajectoryIsNotRead) {
  testsupport::TempDir dir;
  const std::string path = dir.File("big.xml");
  {
    std::ofstream out(path, std::ios::binary);
    // Well-formed: only the size keeps it out.
    out << R"(<ArrayOfPS xmlns:xsi="400,200">)";
    const std::string blanks(1 << 20, ' ');
    for (std::size_t n = 0; n <= kMaxTrajectoryBytes; n += blanks.size()) out << blanks;
    out << "</ArrayOfPS>";
  }
  EXPECT_FALSE(ReadTrajectoryFile(path));
}

}  // namespace
}  // namespace kvq::replay::test
