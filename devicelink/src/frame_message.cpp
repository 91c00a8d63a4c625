/*
 * Cuts a file into a run of fixed 1024-byte reports and puts such a run back together. The first
 * report holds the signature, a marker, the file's length in four bytes and the file's beginning;
 * later ones hold the signature and more file bytes. No report carries a sequence number, so Feed
 * relies on getting them in order.
 */
#include "devicelink/frame_message.h"

#include <algorithm>
#include <cstring>

namespace kvq {
namespace {

constexpr std::size_t kLengthOffset = kFrameContentOffset + kFrameMarker.size();
constexpr std::size_t kFirstFileOffset = kLengthOffset + 4;

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::vector<std::array<std::uint8_t, 1024>> BuildFrameMessageReports(const ReportSignature& s,
                                                                     std::string_view file) {
  std::vector<std::array<std::uint8_t, 1024>> reports;
  const std::size_t more = file.size() > kFrameFirstFileBytes ? file.size() - kFrameFirstFileBytes : 0;
  // Rounds the rest up to whole reports: one byte beyond kFrameFirstFileBytes gives more = 1 and
  // two reports, while an empty file still gets its first report.
  reports.resize(1 + (more + kFrameContentSize - 1) / kFrameContentSize);
  for (auto& r : reports) {
    r.fill(0);
    PutSignature(r.data(), s);
  }
  std::uint8_t* first = reports[0].data();
  std::memcpy(first + kFrameContentOffset, kFrameMarker.data(), kFrameMarker.size());
  const auto n = static_cast<std::uint32_t>(file.size());
  // Low byte first, as Le32 reads it back: a length of 300 is stored as 2C 01 00 00.
  for (int i = 0; i < 4; ++i) first[kLengthOffset + i] = static_cast<std::uint8_t>(n >> (8 * i));
  std::size_t at = std::min(file.size(), kFrameFirstFileBytes);
  std::memcpy(first + kFirstFileOffset, file.data(), at);
  for (std::size_t i = 1; i < reports.size(); ++i) {
    const std::size_t take = std::min(kFrameContentSize, file.size() - at);
    std::memcpy(reports[i].data() + kFrameContentOffset, file.data() + at, take);
    at += take;
  }
  return reports;
}

void FrameMessageAssembler::Reset() {
  in_progress_ = false;
  length_ = 0;
  reports_ = 0;
  file_.clear();
}

// `report` must be a whole report, as no size is passed. After kNoMarker or kTooLong nothing is in
// progress, so the next report is tried as a first one.
FrameMessageAssembler::Step FrameMessageAssembler::Feed(const std::uint8_t* report) {
  if (!in_progress_) {
    Reset();
    reports_ = 1;
    if (!std::equal(kFrameMarker.begin(), kFrameMarker.end(), report + kFrameContentOffset)) {
      return Step::kNoMarker;
    }
    length_ = Le32(report + kLengthOffset);
    if (length_ > max_length_) return Step::kTooLong;
    file_.reserve(length_);
    const std::size_t take = std::min<std::size_t>(length_, kFrameFirstFileBytes);
    file_.assign(report + kFirstFileOffset, report + kFirstFileOffset + take);
  } else {
    ++reports_;
    const std::size_t take = std::min<std::size_t>(length_ - file_.size(), kFrameContentSize);
    file_.insert(file_.end(), report + kFrameContentOffset, report + kFrameContentOffset + take);
  }
  // A declared length of 0 completes on the first report.
  in_progress_ = file_.size() < length_;
  return in_progress_ ? Step::kMore : Step::kComplete;
}

}  // namespace kvq
