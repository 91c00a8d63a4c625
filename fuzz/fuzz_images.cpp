// The entry points that decode pictures from outside: a caller's pictures
// (combined, laid over each other, recompressed, resampled for the ID
// capture's screen), the document camera's frames (the preview's steps and
// the snapshot of a selection) and the ID card's photo on the card's faces.
// A selector byte picks one; the pictures are the fuzzer's bytes, in Base64
// where the entry point takes Base64. Whatever a header promises, decoding
// stays within the memory a real picture of the terminal needs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/file_io.h"
#include "fuzz_input.h"
#include "ops/camera_preview.h"
#include "ops/card_face_pictures.h"
#include "upload_picture.h"
#include "util/image_utils.h"

using namespace kvq;

namespace {

// MixImage takes arguments of up to 1024 characters as paths: a picture is
// padded with zeros (which PNG readers ignore after the end) until its
// Base64 is longer.
std::string LongBase64(std::string_view bytes) {
  std::string padded(bytes);
  if (padded.size() < 800) padded.resize(800, '\0');
  return util::Base64Encode(padded);
}

std::string Scratch(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
}

bool IsJpeg(const std::vector<std::uint8_t>& b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::uint8_t choice = in.Byte();
  const std::uint32_t a = in.Le32();
  const std::uint32_t b = in.Le32();
  switch (choice % 7) {
    case 0: {
      const std::string first = util::Base64Encode(in.Take(a % (in.remaining() + 1)));
      const std::string second = util::Base64Encode(in.Rest());
      const std::string out = util::CombineImage(first, second, static_cast<int>(b & 1));
      if (!out.empty() && !IsJpeg(util::Base64DecodeText(out))) std::abort();
      break;
    }
    case 1: {
      const std::string sign = LongBase64(in.Take(a % (in.remaining() + 1)));
      const std::string finger = LongBase64(in.Rest());
      (void)util::MixImage(sign, finger);
      break;
    }
    case 2: {
      const std::string src = Scratch("picture.bin");
      const std::string dest = Scratch("picture.jpg");
      const std::string_view bytes = in.Rest();
      if (!util::WriteWholeFile(src, bytes.data(), bytes.size())) std::abort();
      if (util::CompressImage(src, static_cast<int>(a), dest) == 0) {
        const std::optional<std::vector<std::uint8_t>> out = util::ReadWholeFile(dest);
        if (!out || !IsJpeg(*out)) std::abort();
      }
      break;
    }
    case 3: {
      const std::string_view rest = in.Rest();
      const std::vector<std::uint8_t> raw(rest.begin(), rest.end());
      // Window coordinates of a selection in a window up to 4096 pixels wide.
      (void)ops::SnapSelection(raw, a & 0xFFF, (a >> 12) & 0xFFF, b & 0xFFF, (b >> 12) & 0xFFF,
                               static_cast<int>((a >> 24) * 16), static_cast<int>((b >> 24) * 16));
      break;
    }
    case 4: {
      ops::FrameSteps steps;
      steps.zoom_steps = static_cast<int>(a % 400) - 100;
      const int rotations[] = {0, 90, 180, 270, static_cast<int>(b % 360)};
      steps.rotation = rotations[(b >> 16) % 5];
      steps.crop = (b & 0x100) != 0;
      steps.mirror = (b & 0x200) != 0;
      const std::string_view rest = in.Rest();
      std::vector<std::uint8_t> shown;
      ops::DisplayImage display;
      double angle = 0;
      std::array<float, 8> corners{};
      const bool done = ops::ProcessFrame(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size(), steps,
                                          &shown, (b & 0x400) != 0 ? &display : nullptr, &angle, &corners);
      if (done && !IsJpeg(shown)) std::abort();
      break;
    }
    case 5: {
      const std::optional<std::string> out = ops::detail::UploadPicture(util::Base64Encode(in.Rest()));
      if (out && !IsJpeg(util::Base64DecodeText(*out))) std::abort();
      break;
    }
    default: {
      const std::string photo = util::Base64Encode(in.Take(a % (in.remaining() + 1)));
      const std::string front = (b & 1) != 0 ? util::Base64Encode(in.Rest()) : std::string();
      (void)ops::DrawCardFaces(ops::CardTexts{}, photo, front);
      break;
    }
  }
  return 0;
}
