// The signature trajectory XML the replay reads, and its number rules.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "replay/trajectory.h"

using namespace kvq;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)replay::LeadingInteger(text);
  // Text with no leading number, or one too large for a double, must still give a finite value;
  // infinity or NaN ends the run as a crash.
  if (!std::isfinite(replay::LeadingDecimal(text))) std::abort();
  // Rejected text is fine; only an accepted trajectory has its samples checked.
  if (const std::optional<replay::Trajectory> t = replay::ParseTrajectory(text)) {
    for (const replay::Sample& s : t->samples) {
      if (!std::isfinite(s.x) || !std::isfinite(s.y) || s.pressure < 0) std::abort();
    }
  }
  return 0;
}
