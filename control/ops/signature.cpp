// Signing settings, document loading, the two-item payload and the helpers
// every signing request shares.
#include "ops/signature.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/result_codes.h"
#include "devicelink/hid_endpoint.h"
#include "devicelink/payload_items.h"
#include "platform/fs.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "signature_internal.h"

namespace kvq::ops {

namespace {

// Longer than this, a document argument is Base64 data.
constexpr std::size_t kMaxPathArgument = 1024;

// Reads exactly `n` bytes of an open file into `to`.
bool ReadInto(std::FILE* f, std::uint8_t* to, std::uint64_t n) {
  while (n > 0) {
    const std::size_t want = n > (1u << 20) ? (1u << 20) : static_cast<std::size_t>(n);
    const std::size_t got = std::fread(to, 1, want, f);
    if (got != want) return false;
    to += got;
    n -= got;
  }
  return true;
}

// Opens the document file and takes its size: 0, or -6 (with "文件为空" for
// an empty file).
int MeasureFile(DeviceSession& session, const std::string& path, std::uint64_t* size) {
  std::FILE* f = plat::OpenFile(path, "rb");
  if (f == nullptr) return kErrLocalFile;
  std::fclose(f);
  const auto n = plat::FileSize(path);
  if (!n) return kErrLocalFile;
  if (*n == 0) {
    session.LogText("文件为空");
    return kErrLocalFile;
  }
  *size = *n;
  return kOk;
}

}  // namespace

// ---------------------------------------------------------------- settings

void SetSignImgType(DeviceSession& session, int type) {
  session.UpdateSettings([type](SessionSettings& s) { s.SignImgType = type; });
}

int SetSignWidth(DeviceSession& session, int sign_width) {
  session.UpdateSettings([sign_width](SessionSettings& s) { s.SignWidth = sign_width; });
  return kOk;
}

int SetSignBoard(DeviceSession& session, std::string_view sign_board) {
  std::string v(sign_board);
  session.UpdateSettings([&v](SessionSettings& s) { s.SignBoard = std::move(v); });
  return kOk;
}

int SetAllSignPeople(DeviceSession& session, std::string_view all_sign_people) {
  std::string v(all_sign_people);
  session.UpdateSettings([&v](SessionSettings& s) { s.AllSignPeople = std::move(v); });
  return kOk;
}

int SetSignOption(DeviceSession& session, int sign_option) {
  session.UpdateSettings([sign_option](SessionSettings& s) { s.SignOption = sign_option; });
  session.log().Printf("m_SignOption=%d", sign_option);
  return kOk;
}

void SetSnap(DeviceSession& session, int is_snap) {
  session.UpdateSettings([is_snap](SessionSettings& s) { s.IsSnap = is_snap; });
}

void SetSign(DeviceSession& session, int sign_setting) {
  session.UpdateSettings([sign_setting](SessionSettings& s) { s.SignSetting = sign_setting; });
}

// ---------------------------------------------------------- document forms

DocumentForm ClassifyDocument(std::string_view pdf_path) {
  if (pdf_path.size() > kMaxPathArgument) return DocumentForm::kBase64;
  if (sign_detail::IsUrlText(pdf_path)) return DocumentForm::kUrl;
  return DocumentForm::kPath;
}

int DocumentFormat(std::string_view pdf_path) {
  return pdf_path.find(".doc") != std::string_view::npos ? 1 : 0;
}

std::string TempDocumentPath() {
  char name[64];
  std::snprintf(name, sizeof name, "C:\\Users\\Public\\TestTemp%d.pdf", BoundTerminalIndex());
  return name;
}

int LoadDocumentFile(DeviceSession& session, std::string_view pdf_path, LoadedDocument* doc) {
  *doc = LoadedDocument{};
  switch (ClassifyDocument(pdf_path)) {
    case DocumentForm::kBase64: {
      std::vector<std::uint8_t> bytes;
      // Text that is not Base64 cannot be a document.
      if (!sign_detail::DecodeBase64(pdf_path, &bytes)) return kErrLocalFile;
      doc->file = TempDocumentPath();
      doc->temporary = true;
      if (!sign_detail::WriteWholeFile(doc->file, bytes.data(), bytes.size())) return kErrLocalFile;
      break;
    }
    case DocumentForm::kUrl:
      doc->file = TempDocumentPath();
      doc->temporary = true;
      if (!sign_detail::DownloadUrlToFile(pdf_path, doc->file)) return kErrLocalFile;
      break;
    case DocumentForm::kPath:
      doc->file = std::string(pdf_path);
      break;
  }
  return MeasureFile(session, doc->file, &doc->size);
}

int LoadDocumentMemory(DeviceSession& session, std::string_view pdf_path, LoadedDocument* doc) {
  *doc = LoadedDocument{};
  switch (ClassifyDocument(pdf_path)) {
    case DocumentForm::kBase64: {
      // Measured here, decoded straight into the frame later.
      std::size_t size = 0;
      if (!sign_detail::DecodedBase64Size(pdf_path, &size)) return kErrLocalFile;
      if (size == 0) {
        session.LogText("文件为空");
        return kErrLocalFile;
      }
      doc->base64 = pdf_path;
      doc->size = size;
      return kOk;
    }
    case DocumentForm::kUrl:
      if (!sign_detail::DownloadUrlToMemory(pdf_path, &doc->bytes)) return kErrLocalFile;
      break;
    case DocumentForm::kPath:
      // Read straight into the frame later; only measured here.
      doc->file = std::string(pdf_path);
      return MeasureFile(session, doc->file, &doc->size);
  }
  doc->size = doc->bytes.size();
  if (doc->size == 0) {
    session.LogText("文件为空");
    return kErrLocalFile;
  }
  return kOk;
}

bool BuildSignPayload(std::string_view json, const LoadedDocument& doc, FrameBuffer* frame) {
  const std::uint64_t f = doc.size;
  const std::optional<std::size_t> size = SignRequestSize(json.size(), f);
  if (!size || !frame->Reset(*size, /*with_crc=*/false)) return false;
  std::uint8_t* p = PutSignRequestHead(frame->payload(), json, static_cast<std::uint32_t>(f));
  if (!doc.base64.empty())
    return sign_detail::DecodeBase64Into(doc.base64, p, static_cast<std::size_t>(f));
  if (doc.file.empty()) {
    if (f > 0) std::memcpy(p, doc.bytes.data(), static_cast<std::size_t>(f));
    return true;
  }
  std::FILE* file = plat::OpenFile(doc.file, "rb");
  if (file == nullptr) return false;
  const bool ok = ReadInto(file, p, f);
  std::fclose(file);
  return ok;
}

// ------------------------------------------------------------ shared steps

namespace sign_detail {

int StartWorker(DeviceSession& session, ExchangeToken exchange,
                std::function<void(ExchangeToken&)> body) {
  if (!session.StartWorker(std::move(exchange), std::move(body))) {
    plat::MessageBox("创建线程失败!");
    return kErrInvalidArg;
  }
  return kOk;
}

int SendSignRequest(DeviceSession& session, std::uint8_t tag, const std::string& json,
                    const LoadedDocument& doc, bool drop_temporary) {
  session.LogBytes(json.data(), json.size());
  FrameBuffer frame;
  const bool built = BuildSignPayload(json, doc, &frame);
  if (drop_temporary && doc.temporary) plat::RemoveFile(doc.file);
  if (!built) return kErrLocalFile;
  return session.SendBulkFrame(tag, frame);
}

}  // namespace sign_detail
}  // namespace kvq::ops
