#include "ops/card_faces.h"

namespace kvq::ops {

// Placeholder until the drawing lands: the record goes without pictures.
CardFaces ComposeCardFaces(const CardTexts&, std::string_view, std::string_view) {
  return CardFaces{};
}

}  // namespace kvq::ops
