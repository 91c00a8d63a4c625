#include "word_to_pdf/word_to_pdf.h"

#include <cctype>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

// A private folder for one conversion, removed with everything in it.
class WorkFolder {
 public:
  WorkFolder() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) return;
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
      fs::path candidate = base / ("kvq-w2p-" + std::to_string(random()));
      if (fs::create_directory(candidate, ec) && !ec) {
        fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, ec);
        path_ = candidate;
        return;
      }
    }
  }
  ~WorkFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// file:// URL of an absolute path (the suite takes its profile as a URL).
std::string FileUrl(const fs::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

// The document's own extension helps the suite pick its import filter; an
// unusual one is replaced (the suite still looks at the content).
std::string CopyExtension(const fs::path& source) {
  std::string ext = source.extension().string();
  if (ext.size() < 2 || ext.size() > 6) return ".doc";
  for (std::size_t i = 1; i < ext.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(ext[i]);
    if (!std::isalnum(c)) return ".doc";
    ext[i] = static_cast<char>(std::tolower(c));
  }
  return ext;
}

bool MoveInto(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return true;
  // Another file system: copy over the target.
  ec.clear();
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

int Convert(const char* converter, const char* gbk_word_path, const char* gbk_pdf_path,
            int timeout_ms) {
  if (gbk_word_path == nullptr || gbk_pdf_path == nullptr || *gbk_word_path == '\0' ||
      *gbk_pdf_path == '\0') {
    return KVQ_W2P_INVALID_ARGUMENT;
  }
  if (!kvq::plat::FileExists(gbk_word_path)) return KVQ_W2P_INVALID_ARGUMENT;
  const fs::path word = kvq::plat::NativePath(gbk_word_path);
  const fs::path pdf = kvq::plat::NativePath(gbk_pdf_path);

  WorkFolder work;
  if (!work.ok()) return KVQ_W2P_FILE_ERROR;
  std::error_code ec;
  const fs::path in = work.path() / "in";
  const fs::path out = work.path() / "out";
  fs::create_directory(in, ec);
  fs::create_directory(out, ec);
  // A copy under a fixed name: the document's own name can never be taken
  // for an option, and the output name is known.
  const fs::path copy = in / ("document" + CopyExtension(word));
  if (!fs::is_regular_file(word, ec) || !fs::copy_file(word, copy, ec) || ec) {
    return KVQ_W2P_FILE_ERROR;
  }

  std::string program = converter != nullptr ? converter : "";
  if (program.empty()) program = kvq::plat::GetEnv("KVQ_SOFFICE").value_or("");
  if (program.empty()) program = "soffice";
  const std::vector<std::string> argv = {
      program,
      "--headless",
      "--invisible",
      "--norestore",
      "--nologo",
      "--nodefault",
      "--nolockcheck",
      "-env:UserInstallation=" + FileUrl(work.path() / "profile"),
      "--convert-to",
      "pdf",
      "--outdir",
      out.string(),
      copy.string(),
  };
  kvq::plat::ProcessResult run = kvq::plat::RunProcess(
      argv, {}, timeout_ms > 0 ? timeout_ms : KVQ_W2P_DEFAULT_TIMEOUT_MS);
  using Status = kvq::plat::ProcessResult::Status;
  if (run.status == Status::kNotFound) return KVQ_W2P_NOT_INSTALLED;
  if (run.status == Status::kTimedOut) return KVQ_W2P_TIMED_OUT;
  if (run.status != Status::kExited || run.exit_code != 0) return KVQ_W2P_FAILED;

  // The suite reports success even when it could not load the document; the
  // PDF itself is the proof.
  const fs::path produced = out / "document.pdf";
  if (!fs::is_regular_file(produced, ec) || fs::file_size(produced, ec) == 0 || ec) {
    return KVQ_W2P_FAILED;
  }
  return MoveInto(produced, pdf) ? KVQ_W2P_OK : KVQ_W2P_FILE_ERROR;
}

}  // namespace

extern "C" int KvqWordToPdfUsing(const char* converter_program, const char* gbk_word_path,
                                 const char* gbk_pdf_path, int timeout_ms) {
  try {
    return Convert(converter_program, gbk_word_path, gbk_pdf_path, timeout_ms);
  } catch (...) {  // nothing may cross the C boundary
    return KVQ_W2P_FILE_ERROR;
  }
}

extern "C" int KvqWordToPdf(const char* gbk_word_path, const char* gbk_pdf_path) {
  return KvqWordToPdfUsing(nullptr, gbk_word_path, gbk_pdf_path, KVQ_W2P_DEFAULT_TIMEOUT_MS);
}
