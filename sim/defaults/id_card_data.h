// A made-up resident ID card as the terminal's reader would find it: the
// holder's texts (UTF-8, as the terminal sends them), an ID number with a
// valid check digit, a holder photo and, when the terminal composes the front
// itself, a finished front picture. Everything follows from the seed.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kvq::sim::idcard {

struct SyntheticCard {
  std::string name;
  std::string sex;
  std::string nation;
  std::string birth;     // "1990年01月02日"
  std::string addr;      // long enough to wrap on the card sometimes
  std::string id_num;    // 18 characters
  std::string depart;
  std::string validity;  // "2016.03.15-2036.03.15"
  std::string card_uid;  // 16 hex digits
  std::string fpdata;    // Base64 of the fingerprint data on the chip
  std::uint32_t seed = 0;
};

SyntheticCard MakeCard(std::uint32_t seed);

// The check digit of an ID number's first 17 digits ('0'-'9' or 'X'); '?'
// when they are not 17 digits.
char IdCheckDigit(std::string_view first17);

// JPEG of the holder: 102 x 126 pixels on a near-white background.
std::string HolderPhotoJpeg(std::uint32_t seed);
// JPEG of the holder as the terminal's camera sees them, 320 x 240.
std::string LiveFaceJpeg(std::uint32_t seed);
// JPEG of the card front the terminal composes itself, 603 x 376.
std::string FinishedFrontJpeg(const SyntheticCard& card);

}  // namespace kvq::sim::idcard
