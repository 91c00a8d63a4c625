// Pieces shared by the signing sources; not part of the operations' interface.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"
#include "devicelink/json_message.h"
#include "ops/async_op.h"
#include "ops/signature.h"

namespace kvq::ops::sign_detail {

// The completion code of a customer-edition reply that more replies follow.
inline constexpr int kIntermediate = 1;

// How a signing worker treats the reply.
enum class WorkerKind {
  kSigning,    // the signing worker: optional XML file, photo, attachment
  kRecording,  // DoKVQ_StartSignWithRec: the attachment is the video
  kJsonData,   // DoKVQ_StartSignEx2: the document and "data"
  kTemplate,   // template signing: the texts only, nothing stored
  kEdition,    // customer edition: one completion per reply, 1 while "doing"
};

struct WorkerPlan {
  SessionPtr session;
  WorkerKind kind = WorkerKind::kSigning;
  std::uint8_t tag = tag::kSign;  // of the split reply awaited
  bool acknowledge_flow = false;
  std::string xml_path;         // empty: no trajectory file
  std::string attachment_path;  // empty: the photo and item 3 are not stored
};

// A signing operation: its request goes out in `prepare`, its worker is
// SignWorker's.
using SignOp = AsyncOperation<SignCompletion>;

// A text for the JSON writer: an empty view may carry no pointer at all.
inline std::string_view NonNull(std::string_view v) { return v.empty() ? std::string_view("") : v; }

// The members every extended signing request begins with, "VoiceStr" to
// "jsonType" in this order; each request adds its own after them.
struct ExtendedHead {
  std::string_view location = "";
  int timeout = 0;
  int format = 0;
  int type = 0;
  std::string_view prompt_message = "";
  std::string_view declaration = "";
  int pm_mode = 0;
  int fp_width = 0;
  int sign_width = 0;
  int line_width = 0;
  std::string_view signature = "";
  int show_sign_and_finger_type = 0;
  std::string_view sign_key_word = "";
  int offset = 0;
  std::string_view sign_name = "";
  std::string_view finger_print = "";
  int json_type = 0;
};
void AddExtendedHead(JsonMessage& j, const ExtendedHead& h);

// The worker that waits for the signature reply of `plan` and turns it into
// the completions (`plan.session` must be set).
SignOp::Work SignWorker(WorkerPlan plan);

// A signing request with a document (tag 31), started: the link check that
// claims the exchange, the document loaded, the request (`json` runs once the
// document is in) sent, the reply expected within `timeout` seconds, then the
// worker of `plan`. 0 once the worker waits; otherwise the first failure.
[[nodiscard]] int StartDocumentSign(const SessionPtr& session, DocumentArg doc, int timeout,
                                    const std::function<std::string()>& json, WorkerPlan plan,
                                    SignCompletion done);

// Logs the JSON, builds the two-item payload of the loaded document and sends
// it as a bulk frame. The document is released once it is in the frame.
[[nodiscard]] int SendSignRequest(DeviceSession& session, std::uint8_t tag, const std::string& json,
                                  DocumentArg& doc);

// One direct command report on the bound terminal's own HID handles, with
// no payload and no answer read: 0, -3 (no terminal) or -4.
[[nodiscard]] int SendDirectCommand(DeviceSession& session, std::uint8_t command);

using util::WriteWholeFile;

// The local utilities the signing operations use (signature_util.cpp maps
// them onto control/util).
bool IsUrlText(std::string_view text);
bool DownloadUrlToMemory(std::string_view url, std::vector<std::uint8_t>* bytes);
// false when the text is not Base64.
bool DecodeBase64(std::string_view text, std::vector<std::uint8_t>* bytes);
// Into one buffer of the final size.
std::string EncodeBase64(const void* bytes, std::size_t n);

}  // namespace kvq::ops::sign_detail
