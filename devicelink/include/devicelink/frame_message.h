// Frame messages of the camera channel: how the terminal sends one JPEG or one
// video file. A run of reports, each carrying the answer signature of its
// command around 1014 content bytes (data bytes 5-1018). The first report's
// content opens with kFrameMarker and the file's 32-bit LE length n, then the
// first 1005 bytes of the file; each further report carries the next 1014.
//
// The assembler is a function over report bytes (no I/O), so whatever reads
// the reports (a preview worker, the video fetch, a fuzzer) feeds it the same.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "devicelink/report_markers.h"

namespace kvq {

inline constexpr std::size_t kFrameContentOffset = 5;     // data byte of the content
inline constexpr std::size_t kFrameContentSize = 1014;    // content bytes per report
inline constexpr std::size_t kFrameFirstFileBytes = 1005;  // file bytes in the first report

// The reports of one frame message (signature `s` around each).
std::vector<std::array<std::uint8_t, 1024>> BuildFrameMessageReports(const ReportSignature& s,
                                                                     std::string_view file);

class FrameMessageAssembler {
 public:
  enum class Step {
    kMore,      // the report was taken; the file is not complete yet
    kComplete,  // file() holds the whole file
    kNoMarker,  // a first report without the frame marker: it carries no frame
    kTooLong,   // the declared length is beyond the limit: nothing is allocated
  };
  // Files longer than `max_length` bytes are refused (kTooLong).
  explicit FrameMessageAssembler(std::size_t max_length) : max_length_(max_length) {}

  // Takes the content of one report (the 1024 data bytes; only those that
  // carry the wanted signature should be fed). After kComplete, kNoMarker or
  // kTooLong the next report starts a new message.
  Step Feed(const std::uint8_t* report);
  // The file after kComplete (valid until the next Feed).
  const std::vector<std::uint8_t>& file() const { return file_; }
  std::vector<std::uint8_t>& file() { return file_; }
  // Reports taken for the message in progress (or the one just completed).
  std::size_t reports() const { return reports_; }
  std::uint32_t declared_length() const { return length_; }
  bool in_progress() const { return in_progress_; }
  void Reset();

 private:
  std::size_t max_length_;
  bool in_progress_ = false;
  std::uint32_t length_ = 0;
  std::size_t reports_ = 0;
  std::vector<std::uint8_t> file_;
};

}  // namespace kvq
