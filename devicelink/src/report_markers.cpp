/*
 * Stamps and recognises reports by a two-part signature, a head at the front and a tail at a fixed
 * offset; the bytes between are neither written nor compared.
 */
#include "devicelink/report_markers.h"

#include <algorithm>

namespace kvq {

// No length is passed, so data must reach to the tail's end.
bool HasSignature(const std::uint8_t* data, const ReportSignature& s) {
  return std::equal(s.head.begin(), s.head.end(), data) &&
         std::equal(s.tail.begin(), s.tail.end(), data + kSignatureTailOffset);
}

void PutSignature(std::uint8_t* data, const ReportSignature& s) {
  std::copy(s.head.begin(), s.head.end(), data);
  std::copy(s.tail.begin(), s.tail.end(), data + kSignatureTailOffset);
}

bool IsScreenedAnswer(const std::uint8_t* data) {
  return std::any_of(sig::kScreened.begin(), sig::kScreened.end(),
                     [data](const ReportSignature& s) { return HasSignature(data, s); });
}

}  // namespace kvq
