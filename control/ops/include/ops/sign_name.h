// Name signing into a box, keyword-template signing and the customer-edition
// signing with its edit command: further ways of collecting a signature,
// built on the signing settings, payload items, split reply and workers of
// ops/signature.h.
//
// As there, an asynchronous operation checks its arguments and sends its
// request on the caller's thread (0 once the worker waits; otherwise the
// error code and the completion never runs), and a cancel (tag 27) ends the
// worker without calling the completion.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ops/signature.h"

namespace kvq::ops {

// The prompts of the two fixed-prompt name signings.
inline constexpr const char kSignNameBoxPrompt[] = "请在虚线框内签名";
inline constexpr const char kSignNameEx1Prompt[] = "请在虚线框内签字";

// What a name signing hands back: both empty unless the code is 0.
struct NameSignResult {
  std::string sign_name_base64;  // "signPic"
  std::string xml;               // "xml": the pen trajectory
};
using NameSignCompletion = std::function<void(int code, NameSignResult result)>;

// Name signing whose picture and trajectory go into files: the picture is
// written before the trajectory; a reply without both writes neither (-7).
int DoSignName(const SessionPtr& session, std::string_view xml_path,
               std::string_view sign_name_path, std::string_view info,
               NameSignCompletion done);
// The same with the fixed box prompt; the widths are stored as the
// "SignWidth" and "LineWidth" signing settings first, where they stay.
int DoSignNameEx(const SessionPtr& session, std::string_view xml_path,
                 std::string_view sign_name_path, int sign_width, int line_width,
                 NameSignCompletion done);
// Name signing whose picture and trajectory come back as texts only.
int DoSignNameEx1(const SessionPtr& session, int sign_width, int line_width,
                  NameSignCompletion done);

// The keywords the terminal looks for in a signing template.
inline constexpr const char kTemplateSignKeyWord[] = "监护人（本人）签名";
inline constexpr const char kTemplateSignatureKeyWord[] = "接种单位名称（印章）";

// Keyword-template signing: `template_json` (its backslashes removed) must be
// a JSON object; `signature_base64` is the picture placed at the signature
// keyword. The completion gets a signed document like the signing operations.
int DoKeyWordTemplateSign(const SessionPtr& session, std::string_view template_json,
                          std::string_view signature_base64, int timeout, SignCompletion done);

// Customer-edition signing. The completion runs once per reply of the
// terminal: code 1 for each intermediate result, then 0 (or a failure) once;
// SignResult::photo carries the photograph. IsSnap and SignSetting go into
// this one request only.
struct EditionSignArgs {
  DocumentArg pdf_path = "";
  int sign_type = 0;
  std::string_view location = "";
  int is_snap = 0;
  int sign_setting = 0;
  int timeout = 0;
};
int DoRmtaStartSign(const SessionPtr& session, const EditionSignArgs& args, SignCompletion done);

// The edit command of the customer edition: one direct command report on the
// terminal's USB HID handles, nothing read. 0, -3 or -4.
int RmtaEditStartSign(const SessionPtr& session, int edit_type);
// The command byte an edit type sends (0 for an unknown type).
std::uint8_t EditCommandByte(int edit_type);

}  // namespace kvq::ops
