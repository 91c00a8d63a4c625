// Text on the ID card's faces: the card's GBK texts cut the way the card
// prints them, and drawn in the two families the card uses ("宋体" on the
// front, "楷体" on the back). The families resolve through a font
// configuration of our own that maps them to fonts the system packages carry,
// so the drawing never depends on what a desktop's configuration says.
#pragma once
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo cairo_t;

namespace kvq::ops {

// The printed date of birth: year before "年", month between "年" and "月",
// day between "月" and "日". A missing mark leaves the rest of the text in the
// part before it, so nothing of an odd date is dropped.
struct BirthParts {
  std::string year;
  std::string month;
  std::string day;
};
BirthParts SplitBirth(std::string_view gbk);

// The address as printed on at most two lines of 22 bytes: the first line
// ends at byte 22, or at byte 21 when byte 22 would cut a two-byte character
// in half; the second line holds all the rest (empty when it fits on one).
struct AddressLines {
  std::string first;
  std::string second;
};
AddressLines SplitAddress(std::string_view gbk);

enum class CardFont {
  kSong,  // "宋体": the front's texts and labels
  kKai,   // "楷体": the back's texts
};

struct CardTextStyle {
  CardFont font = CardFont::kSong;
  double em_px = 18.0;  // em size in pixels
  bool bold = false;
  double r = 0, g = 0, b = 0;  // colour, 0..1
};

// Where the point given to DrawCardText sits on the text's box.
enum class CardTextAnchor {
  kTopLeft,       // the box's top-left corner
  kBottomCentre,  // the middle of the box's bottom edge
};

// Draws one GBK text (cut at its first NUL; bytes that are not GBK draw as
// replacement characters) in one line. Safe to call from any thread.
void DrawCardText(cairo_t* cr, std::string_view gbk, const CardTextStyle& style, double x,
                  double y, CardTextAnchor anchor);

// The same for a text that is already UTF-8 (the templates' labels).
void DrawCardTextUtf8(cairo_t* cr, std::string_view utf8, const CardTextStyle& style, double x,
                      double y, CardTextAnchor anchor);

// Each family the faces use, the font it resolves to and whether that font
// holds Chinese characters. The first drawing logs a line for a family that
// would draw boxes instead.
struct CardFontCheck {
  std::string family;    // UTF-8
  std::string resolved;  // the family of the font actually used
  bool has_chinese = false;
};
std::vector<CardFontCheck> CheckCardFonts();

}  // namespace kvq::ops
