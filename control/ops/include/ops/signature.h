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

// ---- asynchronous signing operations (0 when the request went out and the
// worker runs; otherwise the error code, and the completion never runs)

int DoStartSign(const SessionPtr& session, std::string_view pdf_path, std::string_view xml_path,
                std::string_view location, std::string_view voice_str, int timeout,
                SignCompletion done);
int DoClickSign(const SessionPtr& session, std::string_view pdf_path, std::string_view location,
                std::string_view fp_location, int timeout, SignCompletion done);
int DoStartSignWithRec(const SessionPtr& session, std::string_view pdf_path, int sign_type,
                       std::string_view location, std::string_view video_path, int timeout,
                       SignCompletion done);
int DoStartSignEx(const SessionPtr& session, std::string_view pdf_path, std::string_view location,
                  int sign_type, std::string_view signature, int timeout, SignCompletion done);
int DoStartSignEx1(const SessionPtr& session, int sign_type, std::string_view pdf_path,
                   std::string_view location, int sign_width, int timeout, SignCompletion done);
// The completion gets the document and "data" (SignResult::data).
int DoStartSignEx2(const SessionPtr& session, std::string_view pdf_path, std::string_view location,
                   int timeout, SignCompletion done);
struct SignEx4Args {
  std::string_view pdf_path = "";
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
int DoKeyWordSign(const SessionPtr& session, std::string_view pdf_path, std::string_view location,
                  int timeout, std::string_view key_word, int offset, SignCompletion done);
struct KeyWordSignEx1Args {
  std::string_view pdf_path = "";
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
int DoSelectSign(const SessionPtr& session, std::string_view pdf_path, int timeout,
                 std::string_view sign_name_base64, std::string_view finger_print_base64,
                 SignCompletion done);

// ---- PDF confirmation (asynchronous), display and submit (synchronous)
int DoPDFConfirm(const SessionPtr& session, std::string_view pdf_path, int timeout,
                 ConfirmCompletion done);
int ShowPDF(const SessionPtr& session, std::string_view pdf_path, int timeout);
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

// A document argument: Base64 text (longer than 1024 characters), a URL, or a
// local path.
enum class DocumentForm { kBase64, kUrl, kPath };
DocumentForm ClassifyDocument(std::string_view pdf_path);
// "Format": 1 when the argument text contains ".doc" anywhere.
int DocumentFormat(std::string_view pdf_path);
// "C:\\Users\\Public\\TestTemp<bound index>.pdf"
std::string TempDocumentPath();

// A document ready to go out as item 2 of the payload. Either it is a file
// (read straight into the frame when the frame is built) or bytes in memory.
struct LoadedDocument {
  std::string file;                 // read from here when not empty
  std::uint64_t size = 0;
  std::vector<std::uint8_t> bytes;  // when `file` and `base64` are empty
  // Base64 text decoded straight into the frame (the caller's argument, which
  // outlives the request).
  std::string_view base64;
  bool temporary = false;           // `file` is the temporary document file
};
// Document loading of the basic and confirmation requests: Base64 and URL
// documents go through the temporary file. 0 or -6 ("文件为空" for an empty file).
[[nodiscard]] int LoadDocumentFile(DeviceSession& session, std::string_view pdf_path, LoadedDocument* doc);
// Document loading of the extended request: everything ends up in memory.
[[nodiscard]] int LoadDocumentMemory(DeviceSession& session, std::string_view pdf_path, LoadedDocument* doc);

// Two payload items in one frame allocated once (J + F + 15 bytes):
//   0x01, J (LE), the JSON; 0x02, F (LE), the document.
// A file document is read straight into place. false when the file cannot be
// read whole (the caller reports -6).
bool BuildSignPayload(std::string_view json, const LoadedDocument& doc, FrameBuffer* frame);

// Direct command report helpers (KVQ_PDFSubmit, KVQ_SetLineWidth and the
// edit command of the customer edition) live in devicelink's signature
// channel; these two are the commands this family sends.
inline constexpr std::uint8_t kDirectPdfSubmit = 0x24;
inline constexpr std::uint8_t kDirectLineWidth = 0x43;

}  // namespace kvq::ops
