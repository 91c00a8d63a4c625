#include "dispatcher/local_commands.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "common/result_codes.h"
#include "dispatcher/dispatcher.h"
#include "platform/fs.h"
#include "platform/session_launch.h"
#include "util/file_utils.h"

namespace kvq::service::dispatch::local {
namespace {

// The Base64 text of a whole regular file of at most util::kMaxFileBytes,
// encoded as it is read (the bytes are never held twice); nullopt when it
// cannot be read, is refused, or is empty.
std::optional<std::string> Base64OfFile(const std::string& gbk_path) {
  std::string text = util::GetFileBase64(gbk_path);
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

int DeleteFile(Call& call) {
  const std::string path = call.Path("FileName");
  return call.refused != 0 ? call.refused : util::DeleteLocalFile(path);
}

int FileBase64(Call& call) {
  const std::string path = call.Path("FileFullName");
  if (call.refused != 0) return call.refused;
  std::optional<std::string> text = Base64OfFile(path);
  if (!text) return kErrLocalFile;
  call.extras.emplace_back("base64", std::move(*text));
  return 0;
}

int FileBase64OrEmpty(Call& call) {
  const std::string path = call.Path("Filename");
  std::optional<std::string> text;
  if (call.refused == 0) text = Base64OfFile(path);
  const bool empty = !text || text->empty();
  call.extras.emplace_back("base64", text ? std::move(*text) : std::string());
  if (call.refused != 0) return call.refused;
  return empty ? kErrInvalidArg : 0;
}

int StartViewer(Call& call) {
  const std::string xml = call.Path("XMLPath");
  if (call.refused != 0) return call.refused;
  // The viewer reads the file with the session user's rights: it is shown
  // only when the client itself may read it.
  std::FILE* file = plat::OpenFile(xml, "rb");
  if (file == nullptr) return errno != 0 ? errno : ENOENT;
  std::fclose(file);
  // The viewer gets the whole path as one argument; nothing is interpreted
  // by a shell, and a path that would read as an option is made plain.
  std::string path = plat::NativePath(xml);
  if (path.starts_with("-")) path.insert(0, "./");
  const std::vector<std::string> argv = {
      plat::NativePath((call.options.program_dir.empty() ? call.options.module_dir
                                                         : call.options.program_dir) +
                       kViewerProgram),
      path,
  };
  if (call.options.launch) return call.options.launch(argv);
  return plat::LaunchInUserSession(argv);
}

}  // namespace kvq::service::dispatch::local
