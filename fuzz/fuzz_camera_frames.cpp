// The camera's answers: frame messages (a JPEG or a video file spread over
// reports, its length declared in the first), the recording answer (JSON
// and video behind their heads) and the remote-video answer (UTF-8 JSON).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devicelink/frame_message.h"
#include "fuzz_input.h"
#include "ops/camera_frames.h"
#include "ops/video_answer.h"

using namespace kvq;

namespace {

// Reports as the preview worker feeds them: 1024 data bytes each, the last
// one padded with zeros. Whatever arrives, a completed file has exactly its
// declared length and never more than the limit.
void FeedReports(std::size_t limit, std::string_view bytes) {
  FrameMessageAssembler assembler(limit);
  for (std::size_t at = 0; at < bytes.size(); at += 1024) {
    std::array<std::uint8_t, 1024> report{};
    const std::size_t n = std::min<std::size_t>(1024, bytes.size() - at);
    std::memcpy(report.data(), bytes.data() + at, n);
    const FrameMessageAssembler::Step step = assembler.Feed(report.data());
    if (assembler.file().size() > limit) std::abort();
    if (step == FrameMessageAssembler::Step::kComplete &&
        assembler.file().size() != assembler.declared_length()) {
      std::abort();
    }
  }
}

// A file built into reports comes back whole.
void RoundTrip(std::string_view file) {
  FrameMessageAssembler assembler(file.size());
  std::string back;
  for (const auto& report : BuildFrameMessageReports(sig::kCameraChannel0Answer, file)) {
    if (assembler.Feed(report.data()) == FrameMessageAssembler::Step::kComplete) {
      back.assign(assembler.file().begin(), assembler.file().end());
      break;
    }
  }
  if (back != file) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  switch (in.Byte() % 4) {
    case 0: {
      const std::size_t limit = in.Le32() % (4u << 20);
      FeedReports(limit, in.Rest());
      break;
    }
    case 1:
      RoundTrip(in.Rest());
      break;
    case 2: {
      const std::string_view rest = in.Rest();
      const auto* p = reinterpret_cast<const std::uint8_t*>(rest.data());
      if (const auto answer = ops::ParseVideoAnswer(p, rest.size())) {
        const char* lo = rest.data();
        const char* hi = rest.data() + rest.size();
        for (std::string_view v : {answer->json, answer->video}) {
          if (!v.empty() && (v.data() < lo || v.data() + v.size() > hi)) std::abort();
        }
      }
      break;
    }
    default:
      (void)ops::ParseRemoteVideoAnswer(in.Rest());
      break;
  }
  return 0;
}
