// The two faces of a resident ID card as pictures, drawn on the PC from the
// texts the terminal read off the chip: the back always, the front when the
// terminal sent no finished front picture of its own. Both come back as
// Base64 of 24-bit BMP files, the form the ID-card record carries.
#pragma once
#include <string>
#include <string_view>

namespace kvq::ops {

// The card's texts in the local code page (GBK), as the record carries them.
struct CardTexts {
  std::string name;
  std::string sex;
  std::string nation;
  std::string birth;  // year "年" month "月" day "日"
  std::string addr;
  std::string id_num;
  std::string depart;
  std::string validity_time;
};

enum class CardFacesStatus {
  kOk,                // both pictures encoded
  kNoFrontTemplate,   // the card-front template could not be loaded (-10)
  kEncodeFailed,      // a picture could not be encoded: the record goes without both
};

struct CardFaces {
  CardFacesStatus status = CardFacesStatus::kEncodeFailed;
  std::string back_bmp_base64;
  std::string front_bmp_base64;
};

// `photo_base64` is the holder's photo (Base64 of a JPEG); one that does not
// decode leaves the photo area empty. `finished_front_base64` is the
// terminal's own front picture (Base64 of a JPEG); when it is not empty it is
// the front and only the back is drawn.
CardFaces ComposeCardFaces(const CardTexts& texts, std::string_view photo_base64,
                           std::string_view finished_front_base64);

}  // namespace kvq::ops
