/*
 * Makes a whole synthetic cardholder out of one seed. MakeCard draws the texts, number and chip
 * data from one random generator, while HolderPicture starts a second one from the same seed for
 * the face. The seed travels in the card, so the photo, camera frame and finished front all show
 * the same holder. Each value depends on the draws before it, so adding or moving a draw in either
 * function changes everything drawn later there.
 */
#include "defaults/id_card_data.h"

#include <array>
#include <cstdio>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/base64.h"

namespace kvq::sim::idcard {
namespace {

// Texts of the card are UTF-8 (narrow literals here are the PC's code page).
std::string U(const char8_t* text) { return reinterpret_cast<const char*>(text); }

struct Region {
  const char* code;
  const char8_t* place;       // province, city and district of the address
  const char8_t* authority;   // the issuing police office
};

// Every code must stay six digits: with year, month, day and order number it makes the 17 that
// IdCheckDigit accepts. Any other length would put '?' at the end of the number.
constexpr std::array<Region, 6> kRegions = {{
    {"110101", u8"北京市东城区", u8"北京市公安局东城分局"},
    {"310104", u8"上海市徐汇区", u8"上海市公安局徐汇分局"},
    {"440106", u8"广东省广州市天河区", u8"广州市公安局天河分局"},
    {"330106", u8"浙江省杭州市西湖区", u8"杭州市公安局西湖区分局"},
    {"510107", u8"四川省成都市武侯区", u8"成都市公安局武侯区分局"},
    {"420106", u8"湖北省武汉市武昌区", u8"武汉市公安局武昌分局"},
}};
constexpr std::array<const char8_t*, 12> kSurnames = {u8"王", u8"李", u8"张", u8"刘", u8"陈", u8"杨",
                                                      u8"赵", u8"黄", u8"周", u8"吴", u8"欧阳", u8"孙"};
constexpr std::array<const char8_t*, 16> kGiven = {u8"伟",   u8"芳",   u8"秀英", u8"敏", u8"静", u8"丽",
                                                   u8"强",   u8"磊",   u8"军",   u8"洋", u8"勇", u8"艳",
                                                   u8"建国", u8"晓明", u8"雨涵", u8"子轩"};
// Repeated entries act as weights: three of the eight are 汉, so about three cards in eight carry
// it.
constexpr std::array<const char8_t*, 8> kNations = {u8"汉", u8"汉", u8"汉", u8"回",
                                                    u8"满", u8"蒙古", u8"壮", u8"维吾尔"};
constexpr std::array<const char8_t*, 6> kStreets = {u8"景山前街", u8"人民路", u8"和平里东街",
                                                    u8"解放大道", u8"文一西路", u8"建设路"};
constexpr std::array<const char8_t*, 4> kBuildings = {u8"", u8"3栋2单元501室", u8"华府小区12幢",
                                                      u8"幸福家园7号楼1802室"};
// The weight at index i is 2 to the power 17 - i, modulo 11, as ISO 7064 MOD 11-2 has it.
// kCheckDigits is indexed by the remainder of the weighted sum, so its order matters as much as
// the weights.
constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
constexpr char kCheckDigits[] = "10X98765432";

std::string Two(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

// Uses exactly one draw. The reference points into the array passed in, so that array must outlive
// it; the tables here are static.
template <typename T, std::size_t N>
const T& Pick(const std::array<T, N>& from, std::mt19937& rng) {
  return from[rng() % N];
}

// Shape sizes are given for a picture 102 wide and scaled by s: at width 153, s is 1.5 and the
// face centre lies at y = 78. The draws don't depend on the size, so one seed keeps its colours
// and hair at any scale.
cv::Mat HolderPicture(std::uint32_t seed, int width, int height) {
  std::mt19937 rng(seed * 2654435761u + 7u);
  cv::Mat m(height, width, CV_8UC3, cv::Scalar(250, 251, 252));  // near white (BGR)
  const double s = width / 102.0;
  const cv::Scalar skin(150 + rng() % 40, 180 + rng() % 30, 215 + rng() % 30);
  const cv::Scalar hair(20 + rng() % 30, 20 + rng() % 25, 25 + rng() % 30);
  const cv::Scalar cloth(60 + rng() % 120, 40 + rng() % 80, 30 + rng() % 60);
  const cv::Point centre(width / 2, static_cast<int>(52 * s));
  // Shoulders, neck, face, hair, eyes, mouth.
  cv::ellipse(m, cv::Point(width / 2, height + static_cast<int>(8 * s)),
              cv::Size(static_cast<int>(50 * s), static_cast<int>(34 * s)), 0, 180, 360, cloth,
              cv::FILLED, cv::LINE_AA);
  cv::rectangle(m, cv::Rect(width / 2 - static_cast<int>(9 * s), static_cast<int>(70 * s),
                            static_cast<int>(18 * s), static_cast<int>(22 * s)),
                skin, cv::FILLED);
  cv::ellipse(m, centre, cv::Size(static_cast<int>(24 * s), static_cast<int>(31 * s)), 0, 0, 360,
              skin, cv::FILLED, cv::LINE_AA);
  // Painted after the face so that it covers the forehead. Angles 180 to 360 give the upper half
  // because y grows downwards.
  cv::ellipse(m, cv::Point(centre.x, centre.y - static_cast<int>(14 * s)),
              cv::Size(static_cast<int>(26 * s), static_cast<int>((18 + rng() % 6) * s)), 0, 180,
              360, hair, cv::FILLED, cv::LINE_AA);
  for (int side : {-1, 1})
    cv::circle(m, cv::Point(centre.x + side * static_cast<int>(9 * s), centre.y),
               std::max(1, static_cast<int>(2.5 * s)), cv::Scalar(30, 30, 30), cv::FILLED,
               cv::LINE_AA);
  cv::ellipse(m, cv::Point(centre.x, centre.y + static_cast<int>(15 * s)),
              cv::Size(static_cast<int>(7 * s), static_cast<int>(3 * s)), 0, 0, 180,
              cv::Scalar(70, 70, 150), std::max(1, static_cast<int>(s)), cv::LINE_AA);
  return m;
}

std::string Jpeg(const cv::Mat& m, int quality) {
  std::vector<std::uint8_t> out;
  cv::imencode(".jpg", m, out, {cv::IMWRITE_JPEG_QUALITY, quality});
  return std::string(out.begin(), out.end());
}

}  // namespace

// Seventeen ones, for example, add up to 100; 100 % 11 is 1, which selects '0'.
char IdCheckDigit(std::string_view first17) {
  if (first17.size() != 17) return '?';
  int sum = 0;
  for (std::size_t i = 0; i < 17; ++i) {
    if (first17[i] < '0' || first17[i] > '9') return '?';
    sum += (first17[i] - '0') * kWeights[i];
  }
  return kCheckDigits[sum % 11];
}

SyntheticCard MakeCard(std::uint32_t seed) {
  std::mt19937 rng(seed * 40503u + 12345u);
  SyntheticCard c;
  c.seed = seed;
  const Region& region = Pick(kRegions, rng);
  c.name = U(Pick(kSurnames, rng)) + U(Pick(kGiven, rng));
  const int year = 1950 + static_cast<int>(rng() % 56);
  const int month = 1 + static_cast<int>(rng() % 12);
  // Stopping at 28 keeps the date valid in every month without leap-year handling.
  const int day = 1 + static_cast<int>(rng() % 28);
  c.birth = std::to_string(year) + U(u8"年") + Two(month) + U(u8"月") + Two(day) + U(u8"日");
  // Becomes the last three of the 17 digits, so its parity must agree with the sex text: 007 is a
  // man, 008 a woman.
  const int order = static_cast<int>(rng() % 1000);  // odd: a man
  c.sex = order % 2 == 1 ? U(u8"男") : U(u8"女");
  c.nation = U(Pick(kNations, rng));
  c.addr = U(region.place) + U(Pick(kStreets, rng)) + std::to_string(1 + rng() % 200) + U(u8"号") +
           U(Pick(kBuildings, rng));
  c.depart = U(region.authority);
  char digits[24];
  std::snprintf(digits, sizeof digits, "%s%04d%02d%02d%03d", region.code, year, month, day, order);
  c.id_num = std::string(digits) + IdCheckDigit(digits);
  const int issued = 2008 + static_cast<int>(rng() % 15);
  const int im = 1 + static_cast<int>(rng() % 12), id = 1 + static_cast<int>(rng() % 28);
  // Compares calendar years only: born in 1990, a card issued in 2015 runs 10 years, one issued in
  // 2016 runs 20.
  const int years = issued - year < 26 ? 10 : 20;  // younger holders: 10 years
  c.validity = std::to_string(issued) + "." + Two(im) + "." + Two(id) + "-" +
               std::to_string(issued + years) + "." + Two(im) + "." + Two(id);
  char uid[24];
  std::snprintf(uid, sizeof uid, "%08X%08X", static_cast<unsigned>(rng()), static_cast<unsigned>(rng()));
  c.card_uid = uid;
  std::string fp(1024, '\0');
  for (char& b : fp) b = static_cast<char>(rng() & 0xFF);
  c.fpdata = util::Base64Encode(fp);
  return c;
}

// FaceCheck compares a submitted photo with the Base64 of these bytes, so a change of size,
// quality or drawing makes previously saved photos count as a stranger's.
std::string HolderPhotoJpeg(std::uint32_t seed) { return Jpeg(HolderPicture(seed, 102, 126), 90); }

std::string LiveFaceJpeg(std::uint32_t seed) {
  cv::Mat frame(240, 320, CV_8UC3, cv::Scalar(190, 200, 205));
  cv::Mat face = HolderPicture(seed, 153, 189);
  // The face ends exactly at the frame's lower edge (51 + 189 = 240). A taller one would put the
  // rectangle outside the frame, and OpenCV would throw.
  face.copyTo(frame(cv::Rect(83, 51, face.cols, face.rows)));
  return Jpeg(frame, 85);
}

std::string FinishedFrontJpeg(const SyntheticCard& card) {
  cv::Mat front(376, 603, CV_8UC3, cv::Scalar(236, 242, 246));
  for (int y = 0; y < front.rows; y += 6)  // a faint security pattern
    cv::line(front, cv::Point(0, y), cv::Point(front.cols, y + 40), cv::Scalar(226, 236, 242), 1);
  cv::Mat photo = HolderPicture(card.seed, 173, 214);
  photo.copyTo(front(cv::Rect(400, 90, photo.cols, photo.rows)));
  // The point is the text's lower left corner, below the photo, which ends at y = 304. OpenCV's
  // Hershey fonts have no Chinese glyphs, so the card's other texts can't be drawn this way.
  cv::putText(front, card.id_num, cv::Point(200, 335), cv::FONT_HERSHEY_SIMPLEX, 0.8,
              cv::Scalar(20, 20, 20), 2, cv::LINE_AA);
  return Jpeg(front, 90);
}

}  // namespace kvq::sim::idcard
