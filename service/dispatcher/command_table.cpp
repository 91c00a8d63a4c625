// The command tables. Each row reads exactly the members it declares, in
// that order (the names differ in case and spelling from command to command
// on purpose: clients send them so), and calls one export or local action.
#include "dispatcher/command_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "dispatcher/dispatcher.h"
#include "dispatcher/local_commands.h"
#include "dispatcher/result_messages.h"

namespace kvq::service::dispatch {

const char* RoleName(MemberKind kind) {
  switch (kind) {
    case MemberKind::kText: return "text";
    case MemberKind::kPath: return "path";
    case MemberKind::kInteger: return "integer";
  }
  return "";
}

const devicelib::DeviceLibrary& Call::lib() const { return options.library; }

void Call::Log(std::string_view gbk_line) const {
  if (options.log) options.log->LogLine(gbk_line);
}

void Call::Note(Member member) const {
  if (reads == nullptr || std::find(reads->begin(), reads->end(), member) != reads->end()) return;
  reads->push_back(member);
}

std::string Call::Exact(Member member, int refusal) {
  Note(member);
  std::optional<std::string> text = args.ExactText(member.name);
  if (text) return std::move(*text);
  // A refused path outranks a refused text, whichever was read first.
  if (refused != kErrLocalFile) refused = refusal;
  return {};
}

namespace {

using namespace results;
using K = CommandKind;

constexpr Member Text(std::string_view name) { return {name, MemberKind::kText}; }
constexpr Member Path(std::string_view name) { return {name, MemberKind::kPath}; }
constexpr Member Integer(std::string_view name) { return {name, MemberKind::kInteger}; }

// The export's answer, or "not supported" when the library lacks it. The
// arguments come as a braced list, which is evaluated from left to right
// (a call's own arguments are not), so a row reads its members in the order
// it declares them.
template <typename... P>
int Invoke(int (*fn)(P...), std::type_identity_t<std::tuple<P...>> args) {
  return fn != nullptr ? std::apply(fn, args) : devicelib::kNotSupported;
}

// The same for a row that reads texts: the export is not called at all when
// one of them was refused (Call::Text, Call::Path).
template <typename... P>
int InvokeArgs(const Call& c, int (*fn)(P...), std::type_identity_t<std::tuple<P...>> args) {
  return c.refused != 0 ? c.refused : Invoke(fn, std::move(args));
}

// A caller buffer of the size the export expects, zero-filled; its text runs
// up to the first zero byte.
class Buffer {
 public:
  explicit Buffer(int size) : bytes_(static_cast<std::size_t>(size), '\0') {}
  char* data() { return bytes_.data(); }
  std::string Text() const { return std::string(bytes_.data(), strnlen(bytes_.data(), bytes_.size())); }

 private:
  std::vector<char> bytes_;
};

// Payment display time-out of command 18.
constexpr int kPaymentTimeout = 9999;
constexpr int kErrInvalidArg = -1;

// A setting applies only the value the client named: a missing member (read
// as -1) would otherwise be stored, and a stored link mode outlives restarts.
template <typename F>
int Setting(Call& c, std::string_view member, F apply) {
  if (!c.HasInt(member)) return kErrInvalidArg;
  return apply(c.Int(member));
}

// Link modes the library knows: 0 USB HID, 1 network.
bool IsLinkMode(int mode) { return mode == 0 || mode == 1; }

int FillWith(Call& c, std::string_view member, int size, int (*fill)(Call&, char*)) {
  Buffer buffer(size);
  const int ret = fill(c, buffer.data());
  c.extras.emplace_back(member, buffer.Text());
  return ret;
}

constexpr ReplyMember Always(std::string_view name) { return {name, ReplyWhen::kAlways}; }

std::vector<CommandSpec> BuildTable() {
  return {
      // ---- asynchronous commands
      {.type = -10, .kind = K::kAsync, .name = "updateFile",
       .summary = "Updates the terminal with an update file; IsShowProgress 1 shows the transfer's progress "
                  "on the PC",
       .members = {Path("FileName"), Integer("IsShowProgress")},
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().UpdateFile, {c.Path("FileName").c_str(), c.Int("IsShowProgress"), &Code<-10>});
       }},
      {.type = 3, .kind = K::kAsync, .name = "startSign", .control = "DoKVQ_StartSign",
       .summary = "The customer signs a PDF on the terminal (Location: where the signature goes, Retain: the "
                  "text spoken); the result carries the signed PDF, the pictures and the trajectory",
       .members = {Path("PDFPath"), Path("XmlPath"), Text("Location"), Text("Retain"), Integer("Timeout")},
       .timeout_member = "Timeout",
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().StartSign,
                           {c.Path("PDFPath").c_str(), c.Path("XmlPath").c_str(), c.Text("Location").c_str(),
                            c.Text("Retain").c_str(), c.Int("Timeout"), &Signed<3>});
       }},
      {.type = 4, .kind = K::kAsync, .name = "readID", .control = "DoKVQ_ReadID",
       .summary = "Reads the ID card laid on the terminal: the holder's data, photo and the card's two faces",
       .run = [](Call& c) { return Invoke(c.lib().ReadID, {&IdCard<4>}); }},
      {.type = 5, .kind = K::kAsync, .name = "startFace", .control = "DoKVQ_StartFace",
       .summary = "Reads the ID card and compares the customer's face with its photo",
       .run = [](Call& c) { return Invoke(c.lib().StartFace, {&IdCard<5>}); }},
      {.type = 9, .kind = K::kAsync, .name = "startInfo", .control = "DoKVQ_StartInfo",
       .summary = "Shows a text for the customer to confirm (Retain: the text spoken)",
       .members = {Text("Retain"), Text("Info"), Integer("Timeout")}, .timeout_member = "Timeout",
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().StartInfo,
                           {c.Text("Retain").c_str(), c.Text("Info").c_str(), c.Int("Timeout"), &Code<9>});
       }},
      {.type = 10, .kind = K::kAsync, .name = "startEvaluator", .control = "DoKVQ_StartEvaluator",
       .summary = "The customer rates the teller's service; the result carries the level",
       .members = {Text("TellerName"), Text("TellerNo"), Path("TellerPhoto"), Integer("Timeout")},
       .timeout_member = "Timeout",
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().StartEvaluator,
                           {c.Text("TellerName").c_str(), c.Text("TellerNo").c_str(),
                            c.Path("TellerPhoto").c_str(), c.Int("Timeout"), &Evaluator});
       }},
      {.type = 11, .kind = K::kAsync, .name = "signName",
       .summary = "The customer signs his name in a box on the terminal; the trajectory goes to XmlPath, the "
                  "result carries the signature picture",
       .members = {Path("XmlPath")},
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().SignPicture, {c.Path("XmlPath").c_str(), kTempPicturePath, &Picture<11>});
       }},
      {.type = 12, .kind = K::kAsync, .name = "readFingerprint", .control = "DoKVQ_ReadFingerprint",
       .summary = "Reads a fingerprint; the result carries its picture",
       .members = {Integer("TimeOut")}, .timeout_member = "TimeOut",
       .run = [](Call& c) {
         return Invoke(c.lib().ReadFingerprint, {c.Int("TimeOut"), kTempPicturePath, &Picture<12>});
       }},
      {.type = 13, .kind = K::kAsync, .name = "pdfConfirm", .control = "DoKVQ_PDFConfirm",
       .summary = "Shows a PDF for the customer to confirm",
       .members = {Path("PDFPath"), Integer("Timeout")}, .timeout_member = "Timeout",
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().PDFConfirm, {c.Path("PDFPath").c_str(), c.Int("Timeout"), &Code<13>});
       }},
      {.type = 14, .kind = K::kAsync, .name = "getFrame",
       .summary = "Takes a frame with the terminal's camera into a file",
       .members = {Path("FileName")},
       .run = [](Call& c) { return InvokeArgs(c, c.lib().GetFrame, {c.Path("FileName").c_str(), &Code<14>}); }},
      {.type = 18, .kind = K::kAsync, .name = "paymentInfo", .control = "KVQ_PaymentInfo",
       .summary = "Shows a payment QR code and a text to the customer; once accepted nothing more is sent",
       .members = {Text("QR_Code"), Text("Info")},
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().PaymentInfo,
                           {c.Text("QR_Code").c_str(), c.Text("Info").c_str(), kPaymentTimeout, &Silent});
       }},
      {.type = 21, .kind = K::kAsync, .name = "startKeyboardWithType", .control = "DoKVQ_StartKeyboard",
       .summary = "The customer keys in a number on the terminal (numType: what is keyed)",
       .members = {Integer("TimeOut"), Integer("numType")}, .timeout_member = "TimeOut",
       .run = [](Call& c) {
         return Invoke(c.lib().StartKeyboard, {c.Int("TimeOut"), c.Int("numType"), &OneText<21>});
       }},
      {.type = 22, .kind = K::kAsync, .name = "startFormInfo", .control = "DoKVQ_StartFormInfo",
       .summary = "The customer fills in a form on the terminal; the result carries what was filled in",
       .members = {Text("Info"), Integer("Timeout"), Text("ShowInfo")}, .timeout_member = "Timeout",
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().StartFormInfo,
                           {c.Text("Info").c_str(), c.Int("Timeout"), c.Text("ShowInfo").c_str(), &OneText<22>});
       }},
      {.type = 24, .kind = K::kAsync, .name = "startVideoRec", .control = "DoKVQ_StartVideoRec",
       .summary = "Records a video with the terminal's camera into a file",
       .members = {Path("Filename")},
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().StartVideoRec, {c.Path("Filename").c_str(), &OneText<24>});
       }},
      {.type = 37, .kind = K::kAsync, .name = "getIndexedFrame",
       .summary = "Takes frame Index of the terminal's camera as it stands; the result carries it in Base64",
       .members = {Integer("Index")},
       .run = [](Call& c) { return Invoke(c.lib().GetIndexedFrame, {c.Int("Index"), &OneText<37>}); }},
      {.type = 38, .kind = K::kAsync, .name = "startKeyboard", .control = "DoKVQ_StartKeyboard",
       .summary = "The customer keys in a number on the terminal (num: how many digits)",
       .members = {Integer("TimeOut"), Integer("num")}, .timeout_member = "TimeOut",
       .run = [](Call& c) {
         return Invoke(c.lib().StartKeyboard, {c.Int("TimeOut"), c.Int("num"), &OneText<38>});
       }},
      {.type = 40, .kind = K::kAsync, .name = "keyWordTemplateSign", .control = "DoKVQ_KeyWordTemplateSign",
       .summary = "The customer signs a template document on the terminal",
       .members = {Text("Template"), Text("Signature"), Integer("Timeout")}, .timeout_member = "Timeout",
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().KeyWordTemplateSign,
                           {c.Text("Template").c_str(), c.Text("Signature").c_str(), c.Int("Timeout"), &Signed<40>});
       }},
      {.type = 47, .kind = K::kAsync, .name = "startFaceCompare", .control = "DoKVQ_StartFaceCompare",
       .summary = "Compares the customer's face with a photo",
       .members = {Path("photo"), Integer("MyType")},
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().StartFaceCompare, {&IdCard<47>, c.Path("photo").c_str(), c.Int("MyType")});
       }},
      {.type = 50, .kind = K::kAsync, .name = "startSignEx4", .control = "DoKVQ_StartSignEx4",
       .summary = "The customer signs a PDF with a prompt, a declaration and the signature's and fingerprint's "
                  "sizes",
       .members = {Path("PDFPath"), Integer("SignType"), Text("Location"), Integer("showSignAndFingerType"),
                   Integer("Timeout"), Text("promptMessage"), Integer("PMmode"), Text("SignDeclaration"),
                   Integer("FPWidth"), Integer("SignWidth"), Integer("LineWidth")},
       .timeout_member = "Timeout",
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().StartSignEx4,
                           {c.Path("PDFPath").c_str(), c.Int("SignType"), c.Text("Location").c_str(),
                            c.Int("showSignAndFingerType"), c.Int("Timeout"), c.Text("promptMessage").c_str(),
                            c.Int("PMmode"), c.Text("SignDeclaration").c_str(), c.Int("FPWidth"),
                            c.Int("SignWidth"), c.Int("LineWidth"), &Signed<50>});
       }},
      {.type = 51, .kind = K::kAsync, .name = "readFingerprintEx", .control = "DoKVQ_ReadFingerprintEx",
       .summary = "Reads a fingerprint; the result carries its feature, picture and quality",
       .members = {Integer("TimeOut")}, .timeout_member = "TimeOut",
       .run = [](Call& c) { return Invoke(c.lib().ReadFingerprintEx, {c.Int("TimeOut"), &Fingerprint}); }},
      {.type = 54, .kind = K::kAsync, .name = "keyWordSign", .control = "DoKVQ_KeyWordSign",
       .summary = "The customer signs a PDF at a key word (Offset from it)",
       .members = {Path("PDFPath"), Text("Location"), Integer("timeout"), Text("KeyWord"), Integer("Offset")},
       .timeout_member = "timeout",
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().KeyWordSign,
                           {c.Path("PDFPath").c_str(), c.Text("Location").c_str(), c.Int("timeout"),
                            c.Text("KeyWord").c_str(), c.Int("Offset"), &Signed<54>});
       }},
      {.type = 55, .kind = K::kAsync, .name = "getFrameEx",
       .summary = "Takes a frame with the terminal's camera into a file (the newer request)",
       .members = {Path("FileName")},
       .run = [](Call& c) { return InvokeArgs(c, c.lib().GetFrameEx, {c.Path("FileName").c_str(), &Code<55>}); }},
      {.type = 56, .kind = K::kAsync, .name = "startSignRMTA", .control = "DoRMTA_StartSign",
       .summary = "Customer-edition signing of a PDF, with a photograph when IsSnap is 1; reports intermediate "
                  "results (ret 1) before the final one",
       .members = {Path("PDFPath"), Integer("SignType"), Text("Location"), Integer("IsSnap"),
                   Integer("SignSetting"), Integer("Timeout")},
       .timeout_member = "Timeout",
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().StartSignRMTA,
                           {c.Path("PDFPath").c_str(), c.Int("SignType"), c.Text("Location").c_str(),
                            c.Int("IsSnap"), c.Int("SignSetting"), c.Int("Timeout"), &SignedPlus<56>});
       }},
      {.type = 58, .kind = K::kAsync, .name = "getFrameWithIndex",
       .summary = "Sets whether frames are cut to the document (IsAutoCut), then takes frame Index in Base64",
       .members = {Integer("IsAutoCut"), Integer("Index")},
       .run = [](Call& c) {
         Invoke(c.lib().SetIsAutoCut, {c.Int("IsAutoCut")});  // its answer is not used
         return Invoke(c.lib().GetFrameWithIndex, {c.Int("Index"), &OneText<58>});
       }},
      {.type = 61, .kind = K::kAsync, .name = "getLiveFrame",
       .summary = "Takes the terminal camera's live frame; the result carries it in Base64 as \"QRCode\"",
       .run = [](Call& c) { return Invoke(c.lib().GetLiveFrame, {&OneText<61>}); }},

      // ---- callback, and an immediate reply all the same
      {.type = 27, .kind = K::kAsyncWithReply, .name = "startPreview",
       .summary = "Starts the preview of document camera channel MyType; every frame shown comes as a data "
                  "message (type 270) until stopPreview",
       .members = {Integer("MyType")},
       .run = [](Call& c) {
         const int my_type = c.Int("MyType");
         char line[32];
         std::snprintf(line, sizeof line, "MyType=%d", my_type);
         c.Log(line);
         return Invoke(c.lib().StartPreview, {0, my_type, &Data});
       }},
      {.type = 33, .kind = K::kAsyncWithReply, .name = "startSignWithRec", .control = "DoKVQ_StartSignWithRec",
       .summary = "The customer signs a PDF while the terminal records a video into VideoPath",
       .members = {Path("PDFPath"), Integer("SignType"), Text("Location"), Path("VideoPath"), Integer("Timeout"),
                   Integer("FPWidth"), Integer("SignWidth")},
       .timeout_member = "Timeout",
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().StartSignWithRec,
                           {c.Path("PDFPath").c_str(), c.Int("SignType"), c.Text("Location").c_str(),
                            c.Path("VideoPath").c_str(), c.Int("Timeout"), c.Int("FPWidth"), c.Int("SignWidth"),
                            &SignedPlus<33>});
       }},
      {.type = 64, .kind = K::kAsyncWithReply, .name = "keyWordSignEx1", .control = "DoKVQ_KeyWordSignEx1",
       .summary = "The customer signs a PDF at a key word, SignNum times, with the text SignVoiceStr spoken",
       .members = {Path("PDFPath"), Text("Location"), Integer("timeout"), Text("KeyWord"), Integer("Offset"),
                   Integer("SignNum"), Integer("SignType"), Integer("SignOption"), Text("SignVoiceStr")},
       .timeout_member = "timeout",
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().KeyWordSignEx1,
                           {c.Path("PDFPath").c_str(), c.Text("Location").c_str(), c.Int("timeout"),
                            c.Text("KeyWord").c_str(), c.Int("Offset"), c.Int("SignNum"), c.Int("SignType"),
                            c.Int("SignOption"), c.Text("SignVoiceStr").c_str(), &Signed<64>});
       }},

      // ---- synchronous library commands
      {.type = 0, .kind = K::kSync, .name = "getVer", .control = "KVQ_GetVer",
       .summary = "The terminal's version", .reply = {Always("version")},
       .run = [](Call& call) {
         return FillWith(call, "version", devicelib::kSmallBuffer,
                         [](Call& c, char* b) { return Invoke(c.lib().GetVer, {b}); });
       }},
      {.type = 1, .kind = K::kSync, .name = "tellerInfo", .control = "KVQ_TellerInfo",
       .summary = "Shows the teller's name, number and photo on the terminal",
       .members = {Text("TellerName"), Text("TellerNo"), Path("TellerPhoto")},
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().TellerInfo,
                           {c.Text("TellerName").c_str(), c.Text("TellerNo").c_str(), c.Path("TellerPhoto").c_str()});
       }},
      {.type = 2, .kind = K::kSync, .name = "cancel",
       .summary = "Cancels the operation waiting for the terminal; the cancelled operation sends no result "
                  "message",
       .run = [](Call& c) { return Invoke(c.lib().CancelOperate, {}); }},
      {.type = 6, .kind = K::kSync, .name = "fileUpload", .control = "KVQ_FileUpload",
       .summary = "Stores a file on the terminal",
       .members = {Path("FileName")},
       .run = [](Call& c) { return InvokeArgs(c, c.lib().FileUpload, {c.Path("FileName").c_str()}); }},
      {.type = 7, .kind = K::kSync, .name = "fileDelete", .control = "KVQ_FileDelete",
       .summary = "Deletes a file stored on the terminal (its name there)",
       .members = {Text("FileName")},
       .run = [](Call& c) { return InvokeArgs(c, c.lib().FileDelete, {c.Text("FileName").c_str()}); }},
      {.type = 8, .kind = K::kSync, .name = "getFileList", .control = "KVQ_GetFileList",
       .summary = "The files stored on the terminal, joined by \"|\"", .reply = {Always("FileList")},
       .run = [](Call& call) {
         return FillWith(call, "FileList", devicelib::kListBuffer, [](Call& c, char* b) {
           return Invoke(c.lib().GetFileList, {b, devicelib::kListBuffer});
         });
       }},
      {.type = 16, .kind = K::kSync, .name = "base64ToFile", .control = "Base64ToFile",
       .summary = "Writes the bytes of a Base64 text into a file on the PC",
       .members = {Text("Base64"), Path("Filename")}, .offline = true,
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().Base64ToFile, {c.Text("Base64").c_str(), c.Path("Filename").c_str()});
       }},
      {.type = 17, .kind = K::kSync, .name = "callNumber", .control = "KVQ_CallNumber",
       .summary = "Calls a queue number on the terminal, with the teller's name, number and photo",
       .members = {Text("TellerName"), Text("TellerNo"), Path("TellerPhoto"), Text("Number")},
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().CallNumber,
                           {c.Text("TellerName").c_str(), c.Text("TellerNo").c_str(), c.Path("TellerPhoto").c_str(),
                            c.Text("Number").c_str()});
       }},
      {.type = 19, .kind = K::kSync, .name = "setVolume",
       .summary = "Sets the terminal's volume; refused (-1) without Value",
       .members = {Integer("Value")},
       .run = [](Call& c) {
         return Setting(c, "Value", [&](int v) { return Invoke(c.lib().SetVolume, {v}); });
       }},
      {.type = 20, .kind = K::kSync, .name = "setBrightness",
       .summary = "Sets the terminal screen's brightness; refused (-1) without Value",
       .members = {Integer("Value")},
       .run = [](Call& c) {
         return Setting(c, "Value", [&](int v) { return Invoke(c.lib().SetBrightness, {v}); });
       }},
      {.type = 25, .kind = K::kSync, .name = "upLoadImageEx3", .control = "sUpLoadImageEx3",
       .summary = "Uploads files (joined by \"|\") to an HTTP server with a form text; Respond holds the "
                  "server's answers joined by \"|\"",
       .members = {Path("fileName"), Text("serverName"), Integer("usPort"), Text("objectName"),
                   Text("upLoadData"), Integer("bWaitUI"), Integer("bRetUI")},
       .reply = {Always("Respond")},
       .run = [](Call& call) {
         return FillWith(call, "Respond", devicelib::kRespondBuffer, [](Call& c, char* b) {
           return InvokeArgs(c, c.lib().UpLoadImageEx3,
                             {c.Path("fileName").c_str(), c.Text("serverName").c_str(), c.Int("usPort"),
                              c.Text("objectName").c_str(), c.Text("upLoadData").c_str(), c.Int("bWaitUI"),
                              c.Int("bRetUI"), b});
         });
       }},
      {.type = 26, .kind = K::kSync, .name = "wordToPDF", .control = "WordToPDF",
       .summary = "Converts a Word document into a PDF on the PC",
       .members = {Path("WordPath"), Path("PDFPath")}, .offline = true,
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().WordToPDF, {c.Path("WordPath").c_str(), c.Path("PDFPath").c_str()});
       }},
      {.type = 28, .kind = K::kSync, .name = "stopPreview",
       .summary = "Stops the preview of document camera channel MyType (started by startPreview)",
       .members = {Integer("MyType")},
       .run = [](Call& c) {
         return Setting(c, "MyType", [&](int v) { return Invoke(c.lib().StopPreview, {v}); });
       }},
      {.type = 29, .kind = K::kSync, .name = "startRecord",
       .summary = "Starts recording a video on the terminal, to be copied into FileName when it stops",
       .members = {Path("FileName")},
       .run = [](Call& c) { return InvokeArgs(c, c.lib().StartRecord, {c.Path("FileName").c_str()}); }},
      {.type = 30, .kind = K::kSync, .name = "stopRecord",
       .summary = "Stops the recording and copies the video into the file startRecord named",
       .run = [](Call& c) { return Invoke(c.lib().StopRecord, {}); }},
      {.type = 31, .kind = K::kSync, .name = "startGetFrame", .control = "KVQ_StartGetFrame",
       .summary = "Starts a frame capture, ended by stopGetFrame",
       .run = [](Call& c) { return Invoke(c.lib().StartGetFrame, {}); }},
      {.type = 32, .kind = K::kSync, .name = "stopGetFrame", .control = "KVQ_StopGetFrame",
       .summary = "Ends the frame capture; FrameBase64Buf holds the captured data",
       .reply = {{"FrameBase64Buf", ReplyWhen::kRet0}},
       .run = [](Call& c) {
         Buffer buffer(devicelib::kLargeBuffer);
         const int ret = Invoke(c.lib().StopGetFrame, {buffer.data(), devicelib::kLargeBuffer});
         if (ret == 0) c.extras.emplace_back("FrameBase64Buf", buffer.Text());
         return ret;
       }},
      {.type = 35, .kind = K::kSync, .name = "previewFrameToFile",
       .summary = "Writes a single frame of the document camera into a file",
       .members = {Path("FileName")},
       .run = [](Call& c) { return InvokeArgs(c, c.lib().PreviewFrameToFile, {c.Path("FileName").c_str()}); }},
      {.type = 36, .kind = K::kSync, .name = "forceStopRecord",
       .summary = "Stops the recording without copying the video",
       .run = [](Call& c) { return Invoke(c.lib().ForceStopRecord, {}); }},
      {.type = 39, .kind = K::kSync, .name = "getSN", .control = "KVQ_GetSN",
       .summary = "The terminal's serial number", .reply = {Always("deviceSerial")},
       .run = [](Call& call) {
         return FillWith(call, "deviceSerial", devicelib::kSmallBuffer,
                         [](Call& c, char* b) { return Invoke(c.lib().GetSN, {b}); });
       }},
      {.type = 41, .kind = K::kSync, .name = "startIDCapture", .control = "KVQ_StartIDCapture",
       .summary = "Starts capturing the ID card with the terminal's camera, ended by stopIDCapture",
       .run = [](Call& c) { return Invoke(c.lib().StartIDCapture, {}); }},
      {.type = 42, .kind = K::kSync, .name = "stopIDCapture", .control = "KVQ_StopIDCapture",
       .summary = "Ends the ID capture; Json holds its record", .reply = {Always("Json")},
       .run = [](Call& call) {
         return FillWith(call, "Json", devicelib::kLargeBuffer,
                         [](Call& c, char* b) { return Invoke(c.lib().StopIDCapture, {b}); });
       }},
      {.type = 43, .kind = K::kSync, .name = "getTemplateVer", .control = "KVQ_GetTemplateVer",
       .summary = "The version of the terminal's template", .reply = {Always("Ver")},
       .run = [](Call& call) {
         return FillWith(call, "Ver", devicelib::kLargeBuffer,
                         [](Call& c, char* b) { return Invoke(c.lib().GetTemplateVer, {b}); });
       }},
      {.type = 44, .kind = K::kSync, .name = "updateTemplate", .control = "KVQ_UpdateTemplate",
       .summary = "Replaces the terminal's template",
       .members = {Text("Template")},
       .run = [](Call& c) { return InvokeArgs(c, c.lib().UpdateTemplate, {c.Text("Template").c_str()}); }},
      {.type = 45, .kind = K::kSync, .name = "setMirrorImage",
       .summary = "Mirrors the document camera's picture (flag 1) or not (0); refused (-1) without flag",
       .members = {Integer("flag")},
       .run = [](Call& c) {
         return Setting(c, "flag", [&](int v) { return Invoke(c.lib().SetMirrorImage, {v}); });
       }},
      {.type = 46, .kind = K::kSync, .name = "updateIDFace", .control = "KVQ_UpdateIDFace",
       .summary = "Hands the terminal a face picture and an ID photo (Base64 JPEG) for its face check",
       .members = {Text("Base64_Face"), Text("Base64_ID")},
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().UpdateIDFace, {c.Text("Base64_Face").c_str(), c.Text("Base64_ID").c_str()});
       }},
      {.type = 48, .kind = K::kSync, .name = "comparePictures",
       .summary = "Compares two pictures of faces on the terminal; 0 when they match",
       .members = {Path("Img1"), Path("Img2")},
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().ComparePictures, {c.Path("Img1").c_str(), c.Path("Img2").c_str()});
       }},
      {.type = 49, .kind = K::kSync, .name = "fpCompare", .control = "KVQ_FPCompare",
       .summary = "Compares two fingerprint features; 0 for a match, -7 for none",
       .members = {Integer("MyType"), Text("FP1"), Text("FP2")},
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().FPCompare, {c.Int("MyType"), c.Text("FP1").c_str(), c.Text("FP2").c_str()});
       }},
      {.type = 52, .kind = K::kSync, .name = "getCamera", .control = "KVQ_GetCamera",
       .summary = "The document camera's resolutions", .reply = {Always("ResolutionJon")},
       .run = [](Call& call) {
         return FillWith(call, "ResolutionJon", devicelib::kListBuffer,
                         [](Call& c, char* b) { return Invoke(c.lib().GetCamera, {b}); });
       }},
      {.type = 53, .kind = K::kSync, .name = "setCamera", .control = "KVQ_SetCamera",
       .summary = "Chooses the document camera's resolution by its index; refused (-1) without it",
       .members = {Integer("ResolutionIndex")},
       .run = [](Call& c) {
         return Setting(c, "ResolutionIndex", [&](int v) { return Invoke(c.lib().SetCamera, {v}); });
       }},
      {.type = 57, .kind = K::kSync, .name = "editStartSignRMTA", .control = "RMTA_EditStartSign",
       .summary = "Steers a running customer-edition signing (EditType); refused (-1) without it",
       .members = {Integer("EditType")},
       .run = [](Call& c) {
         return Setting(c, "EditType", [&](int v) { return Invoke(c.lib().EditStartSignRMTA, {v}); });
       }},
      {.type = 59, .kind = K::kSync, .name = "setMode", .control = "KVQ_SetMode",
       .summary = "Sets and stores the link to the terminal: mode 0 USB HID, 1 network; anything else is "
                  "refused (-1)",
       .members = {Integer("mode")}, .offline = true,
       .run = [](Call& c) {
         return Setting(c, "mode", [&](int v) {
           return IsLinkMode(v) ? Invoke(c.lib().SetMode, {v}) : kErrInvalidArg;
         });
       }},
      {.type = 60, .kind = K::kSync, .name = "setSignWidth", .control = "KVQ_SetSignWidth",
       .summary = "Sets the signature's width for later signings; refused (-1) without SignWidth",
       .members = {Integer("SignWidth")}, .offline = true,
       .run = [](Call& c) {
         return Setting(c, "SignWidth", [&](int v) { return Invoke(c.lib().SetSignWidth, {v}); });
       }},
      {.type = 62, .kind = K::kSync, .name = "setSnap", .control = "SetSnap",
       .summary = "Whether later signings take a photograph; always 0 once IsSnap is given",
       .members = {Integer("IsSnap")}, .offline = true,
       .run = [](Call& c) {
         return Setting(c, "IsSnap", [&](int v) {
           Invoke(c.lib().SetSnap, {v});
           return 0;  // a setting that cannot fail: the library's answer is not used
         });
       }},
      {.type = 63, .kind = K::kSync, .name = "setSignImgLocation",
       .summary = "Sets where the signature picture goes in later extended signings",
       .members = {Text("SignImgLocation")}, .offline = true,
       .run = [](Call& c) {
         return InvokeArgs(c, c.lib().SetSignImgLocation, {c.Text("SignImgLocation").c_str()});
       }},
      {.type = 65, .kind = K::kSync, .name = "setSignOption", .control = "KVQ_SetSignOption",
       .summary = "Sets the signing option for later signings; refused (-1) without SignOption",
       .members = {Integer("SignOption")}, .offline = true,
       .run = [](Call& c) {
         return Setting(c, "SignOption", [&](int v) { return Invoke(c.lib().SetSignOption, {v}); });
       }},

      // ---- local commands
      {.type = -6, .kind = K::kLocal, .name = "deleteLocalFile", .control = "DeleteLocalFile",
       .summary = "Deletes a file on the PC; -6 when it could not be deleted",
       .members = {Path("FileName")}, .offline = true, .run = &local::DeleteFile},
      {.type = 15, .kind = K::kLocal, .name = "getFileBase64", .control = "GetFileBase64",
       .summary = "A file of the PC in Base64; -6 (and no base64) when it cannot be read or is empty",
       .members = {Path("FileFullName")}, .reply = {{"base64", ReplyWhen::kRet0}}, .offline = true,
       .run = &local::FileBase64},
      {.type = 23, .kind = K::kLocal, .name = "readFileBase64",
       .summary = "A file of the PC in Base64; an empty base64 and -1 when it cannot be read or is empty",
       .members = {Path("Filename")}, .reply = {Always("base64")}, .offline = true,
       .run = &local::FileBase64OrEmpty},
      {.type = 34, .kind = K::kLocal, .name = "xmlRestore", .control = "XMLRestore",
       .summary = "Replays a signature's trajectory file in the viewer on the user's desktop; ret is the "
                  "system's error number when it cannot start (2: no viewer or no such file, 13: not "
                  "readable, 6: no desktop)",
       .members = {Path("XMLPath")}, .offline = true, .run = &local::StartViewer},
  };
}

}  // namespace

const std::vector<CommandSpec>& AllCommands() {
  static const std::vector<CommandSpec> table = [] {
    std::vector<CommandSpec> t = BuildTable();
    std::sort(t.begin(), t.end(),
              [](const CommandSpec& a, const CommandSpec& b) { return a.type < b.type; });
    return t;
  }();
  return table;
}

const CommandSpec* FindCommand(int type) {
  const std::vector<CommandSpec>& table = AllCommands();
  const auto it = std::lower_bound(table.begin(), table.end(), type,
                                   [](const CommandSpec& s, int t) { return s.type < t; });
  return it != table.end() && it->type == type ? &*it : nullptr;
}

}  // namespace kvq::service::dispatch
