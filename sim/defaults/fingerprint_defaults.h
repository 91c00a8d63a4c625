// What the fingerprint defaults lend the comparison defaults, which own tag 48.
#pragma once
#include "sim/request.h"
#include "sim/responder.h"

namespace kvq::sim {

// Tag 48 with "type" 2: the search among the registered fingers.
void SearchFingerFeature(const Request& q, Responder& a);

}  // namespace kvq::sim
