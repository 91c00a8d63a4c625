// Pieces the file-transfer sources share; not part of the operations' interface.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

#include "devicelink/device_session.h"
#include "devicelink/packet.h"
#include "ops/progress_window.h"

namespace kvq::ops::transfer_detail {

// How long the last position stays on the screen before the window closes.
inline constexpr int kProgressCloseDelayMs = 100;

// Allocates the transfer frame for a JSON and a file of `file_size` bytes and
// writes everything but the file's bytes, which go to *file_at. 0, or -6 when
// the request would not fit its length fields or the memory cannot be had.
[[nodiscard]] int PrepareTransferFrame(std::string_view json, std::uint64_t file_size,
                                       FrameBuffer* frame, std::uint8_t** file_at);

// A transfer's progress for the window titled "Progress Bar", if there is
// one: the position message, sent only when it moves the bar (and at the end).
TransferProgress ProgressToWindow();
// Sends a message to the window titled "Progress Bar", if there is one.
void TellProgressWindow(std::uint32_t message, std::uintptr_t wparam = 0, std::intptr_t lparam = 0);
// Waits a moment, tells the window to close and lets it go (nothing without one).
void CloseProgressWindow(std::unique_ptr<ProgressWindow>& bar);

}  // namespace kvq::ops::transfer_detail
