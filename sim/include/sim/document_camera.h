// What the simulated document camera has done, for tests and measurements.
#pragma once
#include <cstdint>

#include "sim/terminal_simulator.h"

namespace kvq::sim {

// Frames the preview channels have sent whole since the simulator started.
std::uint64_t DocumentCameraFramesSent(TerminalSimulator& sim);

}  // namespace kvq::sim
