/*
 * Converts a Word document to PDF through the converter callback in the context. Both entry points
 * first check that the PDF can be created, then make sure the document is a local file,
 * downloading it when a URL is given, and only then convert. WordToPDF writes to the caller's path
 * and returns a code; WordToPDFBase64 works through a temporary PDF and returns its content as
 * text, with an empty string for failure.
 */
#include "util/word_pdf.h"

#include <optional>
#include <vector>

#include "common/result_codes.h"
#include "platform/fs.h"
#include "common/base64.h"
#include "common/file_io.h"
#include "util/file_utils.h"
#include "util/http.h"
#include "util/url.h"

namespace kvq::util {
namespace {

// Longer arguments are documents in Base64, shorter ones paths or URLs.
constexpr std::size_t kBase64ArgumentMin = 1024;

void LogUrl(const WordContext& context, std::string_view word, std::string_view pdf) {
  if (!context.log) return;
  std::string line(word);
  line += "    ";
  line += pdf;
  context.log(line);
}

// Creates (truncates) the file to see that it can be written.
bool CanCreate(std::string_view gbk_path) { return WriteWholeFile(gbk_path, nullptr, 0); }

}  // namespace

std::string TempWordPath(int device_number) { return TempFilePath(device_number, ".doc"); }

std::string TempPdfPath(int device_number) { return TempFilePath(device_number, ".pdf"); }

int WordToPDF(std::string_view word_path, std::string_view pdf_path, const WordContext& context) {
  if (word_path.empty() || pdf_path.empty()) return kErrInvalidArg;
  // This empties an existing file at pdf_path, even if a later step fails.
  if (!CanCreate(pdf_path)) return kErrLocalFile;
  std::string word(word_path);
  if (IsUrl(word_path)) {
    LogUrl(context, word_path, pdf_path);
    word = TempWordPath(context.device_number);
    if (!DownloadToFile(word_path, word)) return kErrLocalFile;
  }
  if (!plat::FileExists(word) || !context.convert) return kErrInvalidArg;
  // The converter's own result goes back to the caller unchanged.
  return context.convert(word, std::string(pdf_path));
}

std::string WordToPDFBase64(std::string_view word_path, const WordContext& context) {
  const std::string pdf = TempPdfPath(context.device_number);
  if (word_path.empty() || !CanCreate(pdf)) return {};
  std::string word(word_path);
  // Set only when the document was written here, so the removal at the end does not touch a
  // caller's own file.
  bool temporary = false;
  // The URL test comes before the length test, so a URL longer than 1024 bytes is still
  // downloaded. Other text of exactly 1024 bytes is taken as a path, and from 1025 on as Base64.
  if (IsUrl(word_path)) {
    LogUrl(context, word_path, pdf);
    word = TempWordPath(context.device_number);
    if (!DownloadToFile(word_path, word)) return {};
    temporary = true;
  } else if (word_path.size() > kBase64ArgumentMin) {
    // A document that is not valid Base64 is not converted at all.
    std::optional<std::vector<std::uint8_t>> document = Base64DecodeStrict(word_path);
    word = TempWordPath(context.device_number);
    if (!document || !WriteWholeFile(word, document->data(), document->size())) return {};
    temporary = true;
  }
  if (!plat::FileExists(word) || !context.convert || context.convert(word, pdf) != 0) return {};
  // The PDF must be read before the clean-up below removes it.
  std::string text = GetFileBase64(pdf);
  if (temporary) {
    plat::RemoveFile(word);
    plat::RemoveFile(pdf);
  }
  return text;
}

}  // namespace kvq::util
