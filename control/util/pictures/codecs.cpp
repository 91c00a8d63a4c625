#include "pictures/codecs.h"

#include <cstdio>
#include <string>

#include "codec_table.h"
#include "platform/plugin.h"

namespace kvq::pictures {
namespace {

// Any address inside this module tells the loader which folder it lies in.
const char kModuleAnchor = 0;

// Loaded once per module that carries this code; a plugin that cannot be
// loaded is said once on stderr, since every picture then fails.
const CodecTable* Codecs() {
  static const CodecTable* const table = [] {
    std::string error;
    void* entry = plat::LoadPluginSymbol(&kModuleAnchor, KVQ_PICTURE_CODECS_FILE,
                                         KVQ_PICTURE_CODECS_ENTRY, &error);
    if (entry == nullptr) {
      std::fprintf(stderr, "picture codecs unavailable: %s\n", error.c_str());
      return static_cast<const CodecTable*>(nullptr);
    }
    return reinterpret_cast<const CodecTable* (*)()>(entry)();
  }();
  return table;
}

}  // namespace

bool CodecsAvailable() { return Codecs() != nullptr; }

cv::Mat Decode(cv::InputArray bytes, int flags) {
  const CodecTable* codecs = Codecs();
  return codecs != nullptr ? codecs->decode(bytes, flags) : cv::Mat();
}

bool Encode(const std::string& ext, cv::InputArray image, std::vector<uchar>& out,
            const std::vector<int>& params) {
  const CodecTable* codecs = Codecs();
  return codecs != nullptr && codecs->encode(ext, image, out, params);
}

cv::Mat Read(const std::string& native_path, int flags) {
  const CodecTable* codecs = Codecs();
  return codecs != nullptr ? codecs->read(native_path, flags) : cv::Mat();
}

bool Write(const std::string& native_path, cv::InputArray image, const std::vector<int>& params) {
  const CodecTable* codecs = Codecs();
  return codecs != nullptr && codecs->write(native_path, image, params);
}

}  // namespace kvq::pictures
