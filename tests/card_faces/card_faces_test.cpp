/*
 * Tests the drawing of an identity card's two faces: where texts land, how the holder's photo is
 * mirrored and blended, and what the encoded results look like. DrawCardFaces gives pictures that
 * are checked pixel by pixel, mostly against a blank pair shared by the fixture, while
 * ComposeCardFaces gives the same faces as Base64 BMP text, which is decoded and compared with the
 * drawn ones. Byte counts in the tests rest on Chinese literals taking two bytes a character. A
 * last test reads the template files directly and checks their headers.
 */
#include "ops/card_faces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/base64.h"
#include "ops/card_face_pictures.h"
#include "sample_card.h"

namespace kvq::ops {
namespace {

// The extension picks the format. Quality 100 keeps flat JPEG colours within the small tolerances
// used below.
std::string Base64Picture(const cv::Mat& bgr, const char* ext) {
  std::vector<std::uint8_t> bytes;
  const std::vector<int> params = {cv::IMWRITE_JPEG_QUALITY, 100};
  EXPECT_TRUE(cv::imencode(ext, bgr, bytes, params));
  return util::Base64Encode(bytes.data(), bytes.size());
}

// IMREAD_UNCHANGED keeps the file's own depth and channel count, so Same also notices a changed
// pixel type. Bytes that are no picture give an empty Mat.
cv::Mat DecodeBase64(std::string_view text) {
  const std::vector<std::uint8_t> bytes = util::Base64DecodeText(text);
  return cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
}

CardTexts SampleTexts() { return samples::SampleCardTexts(); }

// Where a text drew: the bounding box of pixels that differ clearly from the
// same face drawn without it.
struct Ink {
  // The start values lie outside any picture, so the first differing pixel sets all four edges.
  // Edges are inclusive, and right stays -1 when nothing was drawn, in which case centre_x means
  // nothing; check any() first.
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  bool any() const { return right >= 0; }
  double centre_x() const { return (left + right) / 2.0; }
};
// Both pictures must be 8-bit BGR and contain the whole area, since at() is not a checked access.
Ink InkBetween(const cv::Mat& drawn, const cv::Mat& blank, cv::Rect area) {
  Ink ink;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      const cv::Vec3b a = drawn.at<cv::Vec3b>(y, x), b = blank.at<cv::Vec3b>(y, x);
      // The three channel differences are summed: 40 in each makes 120 and counts as ink, 39 in
      // each makes 117 and is passed over, which keeps faint edge smoothing out of the box.
      if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) < 120) continue;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

// Size and type are compared first because cv::norm throws on pictures that do not match. A
// largest difference of 0 means that every pixel is equal.
bool Same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

class CardFacesTest : public ::testing::Test {
 protected:
  // The blank faces are drawn once for the suite and only read by the tests, as the background
  // that InkBetween subtracts.
  static void SetUpTestSuite() {
    blank_ = new CardFacePictures(DrawCardFaces({}, {}, {}));
    ASSERT_EQ(blank_->status, CardFacesStatus::kOk);
  }
  static void TearDownTestSuite() { delete blank_; }
  static CardFacePictures* blank_;
};
CardFacePictures* CardFacesTest::blank_ = nullptr;

TEST_F(CardFacesTest, AddressTakesASecondLineOnlyPastTwentyTwoBytes) {
  const std::string twenty = "北京市东城区某某街道";
  struct Row {
    std::string addr;
    bool second_line;
  };
  // Ten characters make 20 bytes; one more gives 22, which still fits the first line, and the
  // added digit gives 23, which opens the second.
  for (const Row& r : {Row{twenty + "某", false}, Row{twenty + "某1", true}}) {
    SCOPED_TRACE(r.addr.size());
    CardTexts t;
    t.addr = r.addr;
    const cv::Mat front = DrawCardFaces(t, {}, {}).front;
    // The two bands meet without overlapping: rows 195 to 227 for the first line, 228 to 267 for
    // the second.
    const Ink first = InkBetween(front, blank_->front, {95, 195, 300, 33});
    const Ink second = InkBetween(front, blank_->front, {95, 228, 300, 40});
    ASSERT_TRUE(first.any());
    EXPECT_GE(first.top, 200);
    EXPECT_LE(first.left, 104);  // starts at x 100
    EXPECT_EQ(second.any(), r.second_line);
    if (r.second_line) {
      EXPECT_GE(second.top, 230);
    }
  }
}

TEST_F(CardFacesTest, BackTextsAreCentredWithTheirBoxOnTheLine) {
  struct Row {
    const char* what;
    std::string depart, validity;
    double centre_x;
    int line_y;
  };
  const Row rows[] = {
      {"authority of 19 bytes", "北京市公安局东城局1", "", 320, 288},
      {"authority of 20 bytes", "北京市公安局东城分局", "", 370, 288},
      {"validity", "", "2015.07.15-2035.07.15", 375, 335},
  };
  // Nine two-byte characters and a digit make 19, ten characters make 20. These checks stop the
  // test if the literals were compiled in another encoding, where the lengths would no longer fall
  // on either side of the change of centre from 320 to 370.
  ASSERT_EQ(rows[0].depart.size(), 19u);
  ASSERT_EQ(rows[1].depart.size(), 20u);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CardTexts t;
    t.depart = r.depart;
    t.validity_time = r.validity;
    const cv::Mat back = DrawCardFaces(t, {}, {}).back;
    const Ink ink = InkBetween(back, blank_->back, {0, r.line_y - 40, back.cols, 50});
    ASSERT_TRUE(ink.any());
    EXPECT_NEAR(ink.centre_x(), r.centre_x, 5);
    EXPECT_LE(ink.bottom, r.line_y);
    EXPECT_GE(ink.bottom, r.line_y - 12);
  }
}

// A 96 x 128 photo in four flat quarters (edges on the JPEG's 16-pixel
// blocks): red | blue over near-white (245,250,241) | (239,255,255).
TEST_F(CardFacesTest, PhotoIsMirroredAndOnlyItsNearWhiteTakesTheTemplate) {
  // Vec3b holds blue, green, red. Each channel of near_white is at least 240, while kept misses
  // that in red alone, by one.
  const cv::Vec3b red(0, 0, 200), blue(200, 0, 0), near_white(241, 250, 245), kept(255, 255, 239);
  cv::Mat photo(128, 96, CV_8UC3);
  photo(cv::Rect(0, 0, 48, 64)).setTo(red);
  photo(cv::Rect(48, 0, 48, 64)).setTo(blue);
  photo(cv::Rect(0, 64, 48, 64)).setTo(near_white);
  photo(cv::Rect(48, 64, 48, 64)).setTo(kept);
  const std::string jpeg = Base64Picture(photo, ".jpg");
  const cv::Mat decoded = DecodeBase64(jpeg);
  // JPEG is lossy, so the decoded photo is checked first: if 239 had come back as 240, the quarter
  // meant to stay would count as near-white and the checks below would prove nothing.
  ASSERT_LT(decoded.at<cv::Vec3b>(96, 72)[2], 240);   // the kept quarter stays below the mark
  ASSERT_EQ(decoded.at<cv::Vec3b>(96, 24)[0] & 0xF0, 0xF0);

  const cv::Mat front = DrawCardFaces({}, jpeg, {}).front;
  const cv::Mat& tmpl = CardFrontTemplate();
  // Coordinates are those after mirroring: x 20 shows column 95 - 20 = 75 of the photo, which is
  // in the right half, and x 76 shows column 19.
  auto at = [&](double sx, double sy) {  // output pixel showing mirrored-photo pixel (sx, sy)
    return front.at<cv::Vec3b>(kPhotoTop + static_cast<int>(sy * kPhotoScale),
                               kPhotoLeft + static_cast<int>(sx * kPhotoScale));
  };
  auto near = [](cv::Vec3b a, cv::Vec3b b, int tol) {
    return std::abs(a[0] - b[0]) <= tol && std::abs(a[1] - b[1]) <= tol && std::abs(a[2] - b[2]) <= tol;
  };
  EXPECT_TRUE(near(at(20, 30), blue, 12)) << at(20, 30);  // left now shows the right
  EXPECT_TRUE(near(at(76, 30), red, 12)) << at(76, 30);
  EXPECT_TRUE(near(at(20, 100), kept, 3)) << at(20, 100);

  // The mirrored near-white quarter (x 48..95, y 64..127 of the photo): each
  // output pixel blends the template pixels at the unscaled photo positions
  // it samples, so it lies between their extremes. The drawn size is
  // truncated, so the true scale is that size over the photo's.
  const double scale_x = static_cast<int>(96 * kPhotoScale) / 96.0;
  const double scale_y = static_cast<int>(128 * kPhotoScale) / 128.0;
  int differs = 0;
  // The loops stay about four photo pixels inside the quarter, so that scaling does not mix in
  // colours from its neighbours.
  for (int oy = static_cast<int>(68 * kPhotoScale); oy < static_cast<int>(124 * kPhotoScale); ++oy) {
    for (int ox = static_cast<int>(52 * kPhotoScale); ox < static_cast<int>(92 * kPhotoScale); ++ox) {
      // Maps an output pixel back to the photo by pixel centres, as a linear resize does. At a
      // scale of 2, output 110 gives 110.5 / 2 - 0.5 = 54.75, so it blends columns 54 and 55.
      const int sx = static_cast<int>((ox + 0.5) / scale_x - 0.5);
      const int sy = static_cast<int>((oy + 0.5) / scale_y - 0.5);
      const cv::Vec3b out = front.at<cv::Vec3b>(kPhotoTop + oy, kPhotoLeft + ox);
      for (int c = 0; c < 3; ++c) {
        int lo = 255, hi = 0;
        for (int dy = 0; dy <= 1; ++dy) {
          for (int dx = 0; dx <= 1; ++dx) {
            // The template has four channels, hence Vec4b; c stops at 2, so alpha is not compared.
            const int v = tmpl.at<cv::Vec4b>(kPhotoTop + sy + dy, kPhotoLeft + sx + dx)[c];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
          }
        }
        // A blend cannot leave the range of its four sources; the 2 allows for rounding.
        ASSERT_GE(out[c], lo - 2) << "at " << ox << "," << oy;
        ASSERT_LE(out[c], hi + 2) << "at " << ox << "," << oy;
      }
      // Counts pixels that are clearly not the photo's colour. Without it, a template that
      // happened to be near-white here would let an untouched photo pass the range check.
      differs += !near(out, near_white, 3);
    }
  }
  EXPECT_GT(differs, 100);  // the template there is not the photo's own white
}

TEST_F(CardFacesTest, PhotoThatIsNoJpegLeavesTheAreaEmptyAndTheTextsDrawn) {
  const CardTexts texts = SampleTexts();
  const cv::Mat without_photo = DrawCardFaces(texts, {}, {}).front;
  const cv::Rect area(kPhotoLeft, kPhotoTop, 180, 220);
  cv::Mat template_bgr;
  // The template carries alpha and the drawn face does not, so alpha is dropped before Same
  // compares types.
  cv::cvtColor(CardFrontTemplate(), template_bgr, cv::COLOR_BGRA2BGR);
  ASSERT_TRUE(Same(without_photo(area), template_bgr(area)));
  EXPECT_TRUE(InkBetween(without_photo, blank_->front, {95, 60, 200, 30}).any());  // the name

  const cv::Mat photo(126, 102, CV_8UC3, cv::Scalar(30, 60, 90));
  const std::string jpeg = Base64Picture(photo, ".jpg");
  struct Row {
    const char* what;
    std::string photo;
  };
  // Eight Base64 characters are six bytes, enough to begin like a JPEG but holding no picture.
  const Row rows[] = {
      {"PNG", Base64Picture(photo, ".png")},
      {"not Base64", "%%% not a picture %%%"},
      {"JPEG start only", jpeg.substr(0, 8)},
      // Wider than cairo draws: left out, as the fuzzer's 32770-pixel photo.
      {"JPEG 32770 pixels wide", Base64Picture(cv::Mat(12, 32770, CV_8UC3, cv::Scalar(30, 60, 90)), ".jpg")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const CardFacePictures faces = DrawCardFaces(texts, r.photo, {});
    // An unusable photo is not an error: the status stays kOk and the whole front equals the one
    // drawn without a photo.
    EXPECT_EQ(faces.status, CardFacesStatus::kOk);
    EXPECT_TRUE(Same(faces.front, without_photo));
  }
}

TEST_F(CardFacesTest, FinishedFrontIsTheFrontAsSent) {
  // 640 x 400 differs from the template's 603 x 376, so a front that was resized or redrawn would
  // not compare equal.
  cv::Mat finished(400, 640, CV_8UC3);
  for (int y = 0; y < finished.rows; ++y)
    finished.row(y).setTo(cv::Scalar(y % 256, (y * 3) % 256, 128));
  const std::string jpeg = Base64Picture(finished, ".jpg");

  const CardFaces faces = ComposeCardFaces(SampleTexts(), {}, jpeg);
  ASSERT_EQ(faces.status, CardFacesStatus::kOk);
  // Both sides decode the same JPEG, one of them by way of a BMP, which loses nothing, so exact
  // equality can be asked.
  EXPECT_TRUE(Same(DecodeBase64(faces.front_bmp_base64), DecodeBase64(jpeg)));
  EXPECT_TRUE(Same(DecodeBase64(faces.back_bmp_base64), DrawCardFaces(SampleTexts(), {}, {}).back));

  // One that does not decode: the record goes without both faces.
  const CardFaces broken = ComposeCardFaces(SampleTexts(), {}, "bm90IGEgcGljdHVyZQ==");
  // Unlike a bad photo, a bad finished front fails the whole result, and the back is withheld too
  // although its texts could be drawn.
  EXPECT_EQ(broken.status, CardFacesStatus::kEncodeFailed);
  EXPECT_TRUE(broken.front_bmp_base64.empty());
  EXPECT_TRUE(broken.back_bmp_base64.empty());
}

// The record's pictures: Base64 (strict alphabet, padded, one line) of
// 24-bit BMP files at the templates' sizes, whatever the texts hold.
TEST_F(CardFacesTest, BothFacesAre24BitBmpsOfTheTemplateSizes) {
  CardTexts odd;
  odd.name = std::string("\xFF\xFE\x81", 3);
  // The length is given because the text holds a zero byte: 2 + 2 + 1 + 2 = 7. Without it the
  // string would end after four bytes.
  odd.addr = std::string("北京\0市", 7);
  odd.birth = "年年月";
  odd.depart = std::string(5000, '\xB1');
  odd.validity_time = "<b>&amp;</b>";
  struct Row {
    const char* what;
    CardTexts texts;
  };
  const Row rows[] = {{"sample card", SampleTexts()}, {"only a card UID", {}}, {"odd bytes", odd}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const CardFaces faces = ComposeCardFaces(r.texts, {}, {});
    ASSERT_EQ(faces.status, CardFacesStatus::kOk);
    const CardFacePictures pictures = DrawCardFaces(r.texts, {}, {});
    struct Face {
      const std::string& base64;
      const cv::Mat& picture;
      int width, height;
    };
    for (const Face& f : {Face{faces.front_bmp_base64, pictures.front, 603, 376},
                          Face{faces.back_bmp_base64, pictures.back, 617, 382}}) {
      const auto file = util::Base64DecodeStrict(f.base64);
      ASSERT_TRUE(file.has_value());
      // The BMP file header takes 14 bytes and the info header 40, so this guards the fixed
      // offsets read below.
      ASSERT_GE(file->size(), 54u);
      auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, file->data() + at, 4);
        return v;
      };
      EXPECT_EQ((*file)[0], 'B');
      EXPECT_EQ((*file)[1], 'M');
      EXPECT_EQ(u32(18), static_cast<std::uint32_t>(f.width));
      // A positive height also means that rows are stored bottom-up; a top-down BMP would hold a
      // negative one.
      EXPECT_EQ(u32(22), static_cast<std::uint32_t>(f.height));
      EXPECT_EQ((*file)[28], 24);  // bits per pixel
      EXPECT_TRUE(Same(cv::imdecode(*file, cv::IMREAD_UNCHANGED), f.picture));
    }
  }
}

// Every read worker draws on its own thread; two at once draw what one
// alone draws.
TEST_F(CardFacesTest, WorkersComposeAtOnce) {
  const CardTexts texts = SampleTexts();
  const CardFaces alone = ComposeCardFaces(texts, {}, {});
  // Each thread writes its own element and both are joined before the results are read, so no lock
  // is needed.
  CardFaces results[2];
  std::thread a([&] { results[0] = ComposeCardFaces(texts, {}, {}); });
  std::thread b([&] { results[1] = ComposeCardFaces(texts, {}, {}); });
  a.join();
  b.join();
  for (const CardFaces& r : results) {
    EXPECT_EQ(r.front_bmp_base64, alone.front_bmp_base64);
    EXPECT_EQ(r.back_bmp_base64, alone.back_bmp_base64);
  }
}

// The files the library carries are what the card's picture resources are:
// an RGBA PNG and a 24-bit BMP, both at 3780 pixels per metre.
TEST(CardTemplates, CarriedFilesHaveTheCardsFormAndSize) {
  // A file that cannot be opened gives an empty vector, which the size checks catch before any
  // offset is read.
  auto read = [](const char* name) {
    std::ifstream f(std::string(KVQ_CARD_RESOURCES) + "/" + name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
  };
  // PNG stores numbers high byte first, BMP low byte first. Widening to 32 bits before the shift
  // keeps a high byte of 128 or more from overflowing a signed int.
  auto be32 = [](const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
  };
  auto le32 = [](const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 | std::uint32_t{b[at + 3]} << 24;
  };
  const std::vector<std::uint8_t> png = read("card_front.png");
  ASSERT_GE(png.size(), 70u);
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(be32(png, 16), 603u);
  EXPECT_EQ(be32(png, 20), 376u);
  EXPECT_EQ(png[24], 8);  // bits per channel
  EXPECT_EQ(png[25], 6);  // RGB with alpha
  // IHDR ends at byte 32 with its checksum and the next chunk's length takes 33 to 36, so pHYs
  // must follow IHDR directly to be found at 37.
  EXPECT_EQ(std::string(png.begin() + 37, png.begin() + 41), "pHYs");
  EXPECT_EQ(be32(png, 41), 3780u);
  EXPECT_EQ(be32(png, 45), 3780u);
  EXPECT_EQ(png[49], 1);  // per metre

  const std::vector<std::uint8_t> bmp = read("card_back.bmp");
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(le32(bmp, 18), 617u);
  EXPECT_EQ(le32(bmp, 22), 382u);
  EXPECT_EQ(bmp[28], 24);
  // 3780 pixels per metre is 3780 x 0.0254, about 96 per inch.
  EXPECT_EQ(le32(bmp, 38), 3780u);
  EXPECT_EQ(le32(bmp, 42), 3780u);

  // The loaded templates must keep the files' sizes, and the front its alpha channel, which the
  // Vec4b reads in the photo test depend on.
  EXPECT_EQ(CardFrontTemplate().size(), cv::Size(603, 376));
  EXPECT_EQ(CardFrontTemplate().type(), CV_8UC4);
  EXPECT_EQ(CardBackTemplate().size(), cv::Size(617, 382));
}

}  // namespace
}  // namespace kvq::ops
