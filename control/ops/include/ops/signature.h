// Signing a document on the terminal, PDF confirmation and display, and the
// signing settings every signing request carries.
//
// The operations know nothing of their host: each takes the device session
// and a plain completion. An asynchronous operation checks its arguments,
// loads the document and sends the request on the caller's thread, then
// leaves the wait for the terminal's reply to a worker thread, which calls the
// completion exactly once, or not at all when the operation was cancelled
// (the terminal answered with tag 27).
//
// The pieces that name signing, template signing and the customer edition
// reuse (document loading, the two-item payload, the signature reply layout
// and the direct command report) are public too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devicelink/device_session.h"
#include "devicelink/packet.h"

namespace kvq::ops {

// What a signing completion receives. With a non-zero code every text is empty.
struct SignResult {
  std::string document_base64;  // the signed document, Base64
  std::string sign_name;        // "SignName": the signature image, Base64
  std::string finger_print;     // "FingerPrint": the fingerprint image, Base64
  std::string xml;              // "xml": the pen trajectory
  std::string data;             // "data": DoKVQ_StartSignEx2 only
  std::string photo;            // "photo": the customer-edition signing only
};
using SignCompletion = std::function<void(int code, SignResult result)>;
using ConfirmCompletion = std::function<void(int code)>;
using SessionPtr = std::shared_ptr<DeviceSession>;

// A document argument: Base64 text (longer than 1024 characters), a URL, or a
// local path.
enum class DocumentForm { kBase64, kUrl, kPath };
DocumentForm ClassifyDocument(std::string_view pdf_path);
// "Format": 1 when the argument text contains ".doc" anywhere.
int DocumentFormat(std::string_view pdf_path);

// A document argument and the document made of it, ready to go out as item 2
// of the payload. Loading puts the whole document in memory (Base64 decoded,
// a URL downloaded, a file read), so nothing is read, decoded or downloaded
// while the request goes out, and no file is left behind. It loads once and
// keeps its result: the device library loads it before it takes its turn
// with the terminal, so one caller's slow file or download holds no other
// caller; the control leaves it to the start sequence, which asks for it
// after its link check. Either way the start sequence meets the result at
// the same point of its checks. Copies share the one document; the text is
// the caller's and must outlive the call.
class DocumentArg {
 public:
  DocumentArg(std::string_view text);  // NOLINT: every document argument is a text
  DocumentArg(const std::string& text) : DocumentArg(std::string_view(text)) {}  // NOLINT
  DocumentArg(const char* text) : DocumentArg(std::string_view(text)) {}  // NOLINT

  std::string_view text() const { return state_->text; }
  // 0, or -6 (with "文件为空" for an empty document). Later calls give the
  // first call's result without loading again.
  [[nodiscard]] int Load(DeviceSession& session);
  // The loaded document (empty before a successful Load).
  const std::vector<std::uint8_t>& bytes() const { return state_->bytes; }
  // Frees the document once its request is out; the result stays.
  void Release() { std::vector<std::uint8_t>().swap(state_->bytes); }

 private:
  struct State {
    std::string_view text;
    std::optional<int> result;
    std::vector<std::uint8_t> bytes;
  };
  std::shared_ptr<State> state_;
};

// ---- asynchronous signing operations (0 when the request went out and the
// worker runs; otherwise the error code, and the completion never runs)

int DoStartSign(const SessionPtr& session, DocumentArg pdf_path, std::string_view xml_path,
                std::string_view location, std::string_view voice_str, int timeout,
                SignCompletion done);
int DoClickSign(const SessionPtr& session, DocumentArg pdf_path, std::string_view location,
                std::string_view fp_location, int timeout, SignCompletion done);
int DoStartSignWithRec(const SessionPtr& session, DocumentArg pdf_path, int sign_type,
                       std::string_view location, std::string_view video_path, int timeout,
                       SignCompletion done);
int DoStartSignEx(const SessionPtr& session, DocumentArg pdf_path, std::string_view location,
                  int sign_type, std::string_view signature, int timeout, SignCompletion done);
int DoStartSignEx1(const SessionPtr& session, int sign_type, DocumentArg pdf_path,
                   std::string_view location, int sign_width, int timeout, SignCompletion done);
// The completion gets the document and "data" (SignResult::data).
int DoStartSignEx2(const SessionPtr& session, DocumentArg pdf_path, std::string_view location,
                   int timeout, SignCompletion done);
struct SignEx4Args {
  DocumentArg pdf_path = "";
  int sign_type = 0;
  std::string_view location = "";
  int show_sign_and_finger_type = 0;
  int timeout = 0;
  std::string_view prompt_message = "";
  int pm_mode = 0;
  std::string_view sign_declaration = "";
  int fp_width = 0;
  int sign_width = 0;
  int line_width = 0;
};
int DoStartSignEx4(const SessionPtr& session, const SignEx4Args& args, SignCompletion done);
int DoKeyWordSign(const SessionPtr& session, DocumentArg pdf_path, std::string_view location,
                  int timeout, std::string_view key_word, int offset, SignCompletion done);
struct KeyWordSignEx1Args {
  DocumentArg pdf_path = "";
  std::string_view location = "";
  int timeout = 0;
  std::string_view key_word = "";
  int offset = 0;
  int sign_num = 0;
  int sign_type = 0;
  int sign_option = 0;
  std::string_view sign_voice_str = "";
};
int DoKeyWordSignEx1(const SessionPtr& session, const KeyWordSignEx1Args& args,
                     SignCompletion done);
int DoSelectSign(const SessionPtr& session, DocumentArg pdf_path, int timeout,
                 std::string_view sign_name_base64, std::string_view finger_print_base64,
                 SignCompletion done);

// ---- PDF confirmation (asynchronous), display and submit (synchronous)
int DoPDFConfirm(const SessionPtr& session, DocumentArg pdf_path, int timeout,
                 ConfirmCompletion done);
int ShowPDF(const SessionPtr& session, DocumentArg pdf_path, int timeout);
int PDFSubmit(const SessionPtr& session);

// ---- signing settings
void SetSignImgType(DeviceSession& session, int type);
int SetSignWidth(DeviceSession& session, int sign_width);
int SetSignBoard(DeviceSession& session, std::string_view sign_board);
int SetAllSignPeople(DeviceSession& session, std::string_view all_sign_people);
int SetSignOption(DeviceSession& session, int sign_option);  // logs "m_SignOption=%d"
void SetSnap(DeviceSession& session, int is_snap);
void SetSign(DeviceSession& session, int sign_setting);
// Sends the width to the terminal at once; does not change "LineWidth".
int SetLineWidth(const SessionPtr& session, int line_width);

// ---- shared pieces

// Two payload items in one frame allocated once (J + F + 15 bytes):
//   0x01, J (LE), the JSON; 0x02, F (LE), the document. false when the
// frame cannot be made (the caller reports -6).
bool BuildSignPayload(std::string_view json, const std::vector<std::uint8_t>& document,
                      FrameBuffer* frame);

// Direct command report helpers (KVQ_PDFSubmit, KVQ_SetLineWidth and the
// edit command of the customer edition) live in devicelink's signature
// channel; these two are the commands this family sends.
inline constexpr std::uint8_t kDirectPdfSubmit = 0x24;
inline constexpr std::uint8_t kDirectLineWidth = 0x43;

}  // namespace kvq::ops
