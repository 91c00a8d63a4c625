// The progress window of long transfers and the messages that drive it.
// Senders find the window by its title and send (not post) these messages;
// when no such window exists no progress is shown.
#pragma once
#include <cstdint>

#include "platform/ui.h"

namespace kvq {

inline constexpr char kProgressTitle[] = "Progress Bar";
inline constexpr std::uint32_t kProgressPosition = plat::kWmUser + 1001;  // 2025: bytes sent, bytes in all
inline constexpr std::uint32_t kProgressClose = plat::kWmUser + 1002;     // 2026: stop the timer, close
inline constexpr std::uint32_t kProgressFiles = plat::kWmUser + 1003;     // 2027: files done, files in all
inline constexpr std::uint32_t kProgressShow = plat::kWmUser + 1004;      // 2028: centre and show
inline constexpr std::uint32_t kProgressHide = plat::kWmUser + 1005;      // 2029: hide

// A host that shows progress its own way (a console) creates a window with
// this title; every progress window posts the messages it receives on to it.
// The host's window never takes the progress window's title, so senders that
// look for "Progress Bar" always reach the one window of the transfer.
inline constexpr char kProgressEchoTitle[] = "Progress Bar echo";

}  // namespace kvq
