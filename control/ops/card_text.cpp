#include "ops/card_text.h"

#include <cstdio>
#include <mutex>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include "platform/text.h"

namespace kvq::ops {
namespace {

// A GBK character is a lead byte 0x81..0xFE with a trail byte 0x40..0xFE
// (not 0x7F); anything else counts as one byte.
std::size_t GbkCharLength(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x81 || lead == 0xFF || i + 1 >= s.size()) return 1;
  const auto trail = static_cast<unsigned char>(s[i + 1]);
  return (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) ? 2 : 1;
}

// The last character boundary at or before `limit`.
std::size_t GbkBoundaryAtMost(std::string_view s, std::size_t limit) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t next = i + GbkCharLength(s, i);
    if (next > limit) break;
    i = next;
  }
  return i;
}

// Finds `mark` starting on a character boundary at or after `from`, so that
// the trail byte of one character and the lead byte of the next never read as
// a mark.
std::size_t FindGbk(std::string_view s, std::string_view mark, std::size_t from) {
  for (std::size_t i = from; i < s.size(); i += GbkCharLength(s, i)) {
    if (s.substr(i, mark.size()) == mark) return i;
  }
  return std::string_view::npos;
}

// One text of the settings record the card's back was first drawn with holds
// at most 4095 bytes; the same bound keeps an oversized record from turning
// into a long layout.
constexpr std::size_t kMaxTextBytes = 4095;

const char* Utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// The families map to the system packages' fonts here and nowhere else; the
// last rule gives the bold front texts a synthetic bold, since the mapped
// font has one weight only.
constexpr char8_t kFontRules[] = u8R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <match target="pattern">
    <test name="family"><string>宋体</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>AR PL UMing CN</string></edit>
  </match>
  <match target="pattern">
    <test name="family"><string>楷体</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>AR PL UKai CN</string></edit>
  </match>
  <match target="font">
    <test name="weight" compare="less_eq"><const>medium</const></test>
    <test target="pattern" name="weight" compare="more_eq"><const>bold</const></test>
    <edit name="embolden" mode="assign"><bool>true</bool></edit>
    <edit name="weight" mode="assign"><const>bold</const></edit>
  </match>
</fontconfig>
)";

const char8_t* FamilyName(CardFont font) { return font == CardFont::kSong ? u8"宋体" : u8"楷体"; }

// Pango's font maps are not safe for use from several threads at once, and
// every read worker draws on its own thread: one map, one lock.
struct CardFonts {
  std::mutex mu;
  PangoFontMap* map = nullptr;
};

PangoContext* NewContext(PangoFontMap* map) {
  PangoContext* ctx = pango_font_map_create_context(map);
  pango_context_set_language(ctx, pango_language_from_string("zh-cn"));
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  pango_cairo_context_set_font_options(ctx, options);
  cairo_font_options_destroy(options);
  return ctx;
}

PangoFontDescription* NewDescription(const CardTextStyle& style) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, Utf8(FamilyName(style.font)));
  pango_font_description_set_weight(desc, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(desc, style.em_px * PANGO_SCALE);
  return desc;
}

std::vector<CardFontCheck> CheckLocked(PangoFontMap* map) {
  std::vector<CardFontCheck> out;
  PangoContext* ctx = NewContext(map);
  for (CardFont font : {CardFont::kSong, CardFont::kKai}) {
    CardFontCheck check;
    check.family = Utf8(FamilyName(font));
    PangoFontDescription* desc = NewDescription(CardTextStyle{font, 24.0, false, 0, 0, 0});
    if (PangoFont* loaded = pango_font_map_load_font(map, ctx, desc)) {
      PangoFontDescription* got = pango_font_describe(loaded);
      if (const char* family = pango_font_description_get_family(got)) check.resolved = family;
      check.has_chinese = pango_font_has_char(loaded, U'姓') && pango_font_has_char(loaded, U'址');
      pango_font_description_free(got);
      g_object_unref(loaded);
    }
    pango_font_description_free(desc);
    out.push_back(std::move(check));
  }
  g_object_unref(ctx);
  return out;
}

CardFonts& Fonts() {
  // Lives as long as the process: read workers may draw until its end.
  static CardFonts* fonts = [] {
    auto* f = new CardFonts;
    FcConfig* config = FcInitLoadConfig();
    if (config) {
      FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kFontRules), FcTrue);
      FcConfigBuildFonts(config);
    }
    f->map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (config && f->map) {
      pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(f->map), config);
      FcConfigDestroy(config);  // the map holds its own reference
    }
    for (const CardFontCheck& c : CheckLocked(f->map)) {
      if (!c.has_chinese) {
        std::fprintf(stderr,
                     "card faces: the font family %s resolves to \"%s\", which has no Chinese "
                     "characters; the card texts will show as boxes (install the AR PL UMing "
                     "and UKai fonts)\n",
                     c.family.c_str(), c.resolved.c_str());
      }
    }
    return f;
  }();
  return *fonts;
}

}  // namespace

BirthParts SplitBirth(std::string_view gbk) {
  BirthParts parts;
  std::string* slots[] = {&parts.year, &parts.month, &parts.day};
  const std::string_view marks[] = {"年", "月", "日"};
  std::size_t pos = 0;
  for (int i = 0; i < 3 && pos < gbk.size(); ++i) {
    const std::size_t at = FindGbk(gbk, marks[i], pos);
    if (at == std::string_view::npos) {
      *slots[i] = gbk.substr(pos);
      break;
    }
    *slots[i] = gbk.substr(pos, at - pos);
    pos = at + marks[i].size();
  }
  return parts;
}

AddressLines SplitAddress(std::string_view gbk) {
  constexpr std::size_t kLineBytes = 22;
  if (gbk.size() <= kLineBytes) return {std::string(gbk), {}};
  const std::size_t cut = GbkBoundaryAtMost(gbk, kLineBytes);
  return {std::string(gbk.substr(0, cut)), std::string(gbk.substr(cut))};
}

void DrawCardTextUtf8(cairo_t* cr, std::string_view utf8, const CardTextStyle& style, double x,
                      double y, CardTextAnchor anchor) {
  if (utf8.empty()) return;
  CardFonts& fonts = Fonts();
  std::lock_guard lock(fonts.mu);
  PangoContext* ctx = NewContext(fonts.map);
  pango_cairo_update_context(cr, ctx);
  PangoLayout* layout = pango_layout_new(ctx);
  PangoFontDescription* desc = NewDescription(style);
  pango_layout_set_font_description(layout, desc);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));

  double left = x, top = y;
  if (anchor == CardTextAnchor::kBottomCentre) {
    PangoRectangle box;
    pango_layout_get_extents(layout, nullptr, &box);
    left = x - (box.x + box.width / 2.0) / PANGO_SCALE;
    top = y - static_cast<double>(box.y + box.height) / PANGO_SCALE;
  }
  cairo_save(cr);
  cairo_set_source_rgb(cr, style.r, style.g, style.b);
  cairo_move_to(cr, left, top);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);

  pango_font_description_free(desc);
  g_object_unref(layout);
  g_object_unref(ctx);
}

void DrawCardText(cairo_t* cr, std::string_view gbk, const CardTextStyle& style, double x,
                  double y, CardTextAnchor anchor) {
  gbk = gbk.substr(0, gbk.find('\0'));
  if (gbk.size() > kMaxTextBytes) gbk = gbk.substr(0, GbkBoundaryAtMost(gbk, kMaxTextBytes));
  DrawCardTextUtf8(cr, plat::GbkToUtf8(gbk), style, x, y, anchor);
}

std::vector<CardFontCheck> CheckCardFonts() {
  CardFonts& fonts = Fonts();
  std::lock_guard lock(fonts.mu);
  return CheckLocked(fonts.map);
}

}  // namespace kvq::ops
