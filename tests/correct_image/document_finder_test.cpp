/*
 * Renders desk scenes with known sheet corners and turn, and checks that the document finder
 * recovers them from the pixels alone. Params builds the scene settings, RenderDeskScene returns
 * the image together with its truth, and CornerError reduces the corner differences to one
 * relative number. The parameterised test covers turned, cluttered, dim and card-shaped sheets,
 * and a separate test covers a desk with no usable sheet. The last test takes the same path
 * through image files, once by calling findEdge2 and once by running the command-line tool.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>

#include "correct_image/document_finder.h"
#include "correct_image/find_edge2.h"
#include "scene/desk_scene.h"
#include "test_support/temp_dir.h"

namespace kvq::correct {
namespace {

// Mean distance between matching corners, divided by the true diagonal so that one limit serves
// sheets of any size. Corners are compared index by index, so a correct outline that starts at the
// wrong corner also gives a large error.
double CornerError(const std::array<cv::Point2f, 4>& found, const std::array<cv::Point2f, 4>& truth) {
  const double diag = std::hypot(truth[0].x - truth[2].x, truth[0].y - truth[2].y);
  double sum = 0;
  for (std::size_t i = 0; i < 4; ++i) sum += std::hypot(found[i].x - truth[i].x, found[i].y - truth[i].y);
  return sum / 4 / diag;
}

struct SceneCase {
  const char* name;
  scene::DeskSceneParams params;
};

// Sheet height follows from the orientation; a case that needs another value overwrites it
// afterwards, as the test without a sheet does.
scene::DeskSceneParams Params(double angle, bool portrait, int clutter, double light, double noise, double blur,
                              double aspect = 1.414) {
  scene::DeskSceneParams p;
  p.size = {960, 540};
  p.angle_deg = angle;
  p.portrait = portrait;
  p.clutter = clutter;
  p.light_falloff = light;
  p.noise_sigma = noise;
  p.blur_sigma = blur;
  p.aspect = aspect;
  p.sheet_height = portrait ? 0.75 : 0.55;
  return p;
}

class DocumentFinderTest : public ::testing::TestWithParam<SceneCase> {};

// Corners in order from the sheet's own top-left, close to the truth, and
// the turn that straightens it.
TEST_P(DocumentFinderTest, FindsTheSheetItsCornersAndItsTurn) {
  const scene::DeskScene s = scene::RenderDeskScene(GetParam().params);
  const DocumentQuad q = FindDocument(s.image);
  ASSERT_TRUE(q.found);
  // On a sheet with a 600 pixel diagonal this allows a mean error of 6 pixels per corner.
  EXPECT_LT(CornerError(q.corners, s.corners), 0.01);
  EXPECT_NEAR(q.angle_deg, s.angle_deg, 1.5);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, DocumentFinderTest,
    ::testing::Values(SceneCase{"Upright", Params(0, false, 0, 0, 0, 0)},
                      SceneCase{"TurnedLeftOnACrowdedDesk", Params(28, false, 8, 0, 4, 0.8)},
                      SceneCase{"TurnedRightInDimLight", Params(-25, true, 3, 0.4, 6, 1.5)},
                      SceneCase{"ACard", Params(12, false, 5, 0.2, 3, 0.5, 1.58)}),
    [](const ::testing::TestParamInfo<SceneCase>& p) { return std::string(p.param.name); });

TEST(DocumentFinder, ADeskWithoutASheetIsNotFound) {
  scene::DeskSceneParams p = Params(0, false, 0, 0, 3, 0);
  p.sheet_height = 0.02;  // a speck, far below any document
  const scene::DeskScene s = scene::RenderDeskScene(p);
  const DocumentQuad q = FindDocument(s.image);
  EXPECT_FALSE(q.found);
  // When nothing is found the quad still covers the whole 960 by 540 image with no turn, so
  // straightening it keeps the image size.
  EXPECT_EQ(q.corners[2], cv::Point2f(960, 540));
  EXPECT_EQ(q.angle_deg, 0);
  EXPECT_EQ(StraightenDocument(s.image, q).size(), s.image.size());
  EXPECT_FALSE(FindDocument(cv::Mat()).found);
}

// The shared library's function and the command that runs it, on a file.
TEST(FindEdge2, WritesTheStraightenedSheetAndReportsItsCorners) {
  testsupport::TempDir dir;
  const scene::DeskScene s = scene::RenderDeskScene(Params(-18, false, 4, 0.2, 3, 0.6));
  const std::string in = dir.File("in_pai.jpg"), out = dir.File("out_pai.jpg");
  ASSERT_TRUE(cv::imwrite(in, s.image, {cv::IMWRITE_JPEG_QUALITY, 92}));
  // 99 lies far outside the accepted range around -18, so an output that was never written fails
  // the check.
  double angle = 99;
  float corners[8] = {};
  ASSERT_EQ(findEdge2(30, in.c_str(), out.c_str(), "", &angle, corners), 0);
  EXPECT_NEAR(angle, -18, 1.5);
  // The eight floats are x and y pairs, so the first two belong to corner 0.
  EXPECT_NEAR(corners[0], s.corners[0].x, 3);
  EXPECT_NEAR(corners[1], s.corners[0].y, 3);
  const cv::Mat cut = cv::imread(out);
  ASSERT_FALSE(cut.empty());
  // Corner 0 to corner 1 is the sheet's own top edge, the long one in landscape, and becomes the
  // width of the output.
  const double long_side = std::hypot(s.corners[1].x - s.corners[0].x, s.corners[1].y - s.corners[0].y);
  EXPECT_NEAR(cut.cols, long_side, 4);

  // The command prints the same in one line.
  const std::string json = dir.File("out.json");
  ASSERT_EQ(std::system((std::string(KVQ_FINDEDGE_TOOL) + " " + in + " > " + json).c_str()), 0);
  std::stringstream line;
  line << std::ifstream(json).rdbuf();
  // rfind from position 0 tests for a prefix. Stopping after "-1" leaves room for the tolerance,
  // since every angle from -19.5 to -16.5 starts that way.
  EXPECT_EQ(line.str().rfind("{\"found\": true, \"angle\": -1", 0), 0u) << line.str();
  EXPECT_NE(line.str().find("\"corners\": [["), std::string::npos);

  // Nothing to read, nowhere to write: -1 and the outputs untouched.
  angle = 5;
  EXPECT_EQ(findEdge2(30, dir.File("missing.jpg").c_str(), out.c_str(), "", &angle, corners), -1);
  EXPECT_EQ(findEdge2(30, in.c_str(), dir.File("no-folder/out.jpg").c_str(), "", &angle, corners), -1);
  EXPECT_EQ(angle, 5);
  EXPECT_NE(std::system((std::string(KVQ_FINDEDGE_TOOL) + " " + dir.File("missing.jpg") + " 2>/dev/null").c_str()),
            0);
}

}  // namespace
}  // namespace kvq::correct
