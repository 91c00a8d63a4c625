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

// Names a member's kind in words. The switch has no default, so a compiler that warns about
// unhandled enumerators points here when a kind is added.
const char* RoleName(MemberKind kind) {
  switch (kind) {
    case MemberKind::kText: return "text";
    case MemberKind::kPath: return "path";
    case MemberKind::kInteger: return "integer";
  }
  // Reached just for a value outside the enumerators, for example one made by a cast.
  return "";
}

// Gives a reference, so the table of function pointers is not copied for each export a row looks
// up.
const devicelib::DeviceLibrary& Call::lib() const { return options.library; }

// Without a log the line is dropped. LogLine's answer is ignored too, so a closed log does not
// change a command's result.
void Call::Log(std::string_view gbk_line) const {
  if (options.log) options.log->LogLine(gbk_line);
}

// Collects the members a row really reads, in the order of their first reading, which can then be
// compared with the row's declared list. It does nothing when reads is null, and a member read
// twice is kept once.
void Call::Note(Member member) const {
  if (reads == nullptr || std::find(reads->begin(), reads->end(), member) != reads->end()) return;
  reads->push_back(member);
}

// Fetches a text, or records the refusal and hands back an empty string. It does not stop the row:
// the remaining arguments are still read, and InvokeArgs looks at refused afterwards. The member
// is noted before the lookup, so a refused one counts as read too.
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

// Shorthands for the rows' member lists. Each stores a view of the name and no copy, so the name
// must be a string literal or something else that outlives the table.
constexpr Member Text(std::string_view name) { return {name, MemberKind::kText}; }
constexpr Member Path(std::string_view name) { return {name, MemberKind::kPath}; }
constexpr Member Integer(std::string_view name) { return {name, MemberKind::kInteger}; }

// The export's answer, or "not supported" when the library lacks it. The
// arguments come as a braced list, which is evaluated from left to right
// (a call's own arguments are not), so a row reads its members in the order
// it declares them.
template <typename... P>
int Invoke(int (*fn)(P...), std::type_identity_t<std::tuple<P...>> args) {
  // The parameter types are deduced from fn alone, since type_identity_t keeps the braced list out
  // of the deduction. The arguments have been evaluated by now, so a row reads its members even
  // when the export is missing.
  return fn != nullptr ? std::apply(fn, args) : devicelib::kNotSupported;
}

// The same for a row that reads texts: the export is not called at all when
// one of them was refused (Call::Text, Call::Path).
template <typename... P>
int InvokeArgs(const Call& c, int (*fn)(P...), std::type_identity_t<std::tuple<P...>> args) {
  // The braced list is evaluated before this body runs, so refused already reflects the texts and
  // paths in it. A refusal therefore wins over a missing export: its own code comes back, not
  // kNotSupported.
  return c.refused != 0 ? c.refused : Invoke(fn, std::move(args));
}

// A caller buffer of the size the export expects, zero-filled; its text runs
// up to the first zero byte.
class Buffer {
 public:
  // The zero fill makes an export that writes nothing, or is not called at all, read back as an
  // empty text.
  explicit Buffer(int size) : bytes_(static_cast<std::size_t>(size), '\0') {}
  char* data() { return bytes_.data(); }
  // strnlen stops at the end of the buffer, so a text that fills it without a final zero byte is
  // returned whole instead of being read past the end.
  std::string Text() const { return std::string(bytes_.data(), strnlen(bytes_.data(), bytes_.size())); }

 private:
  std::vector<char> bytes_;
};

// Payment display time-out of command 18.
constexpr int kPaymentTimeout = 9999;
// Answers a setting that lacks its member, and also a link mode other than 0 and 1.
constexpr int kErrInvalidArg = -1;

// A setting applies only the value the client named: a missing member (read
// as -1) would otherwise be stored, and a stored link mode outlives restarts.
template <typename F>
int Setting(Call& c, std::string_view member, F apply) {
  // Asks for the member's presence first, because the value alone cannot tell a missing member
  // from a -1 the client sent. On a refusal apply is not called, so the setting keeps its former
  // value.
  if (!c.HasInt(member)) return kErrInvalidArg;
  return apply(c.Int(member));
}

// Link modes the library knows: 0 USB HID, 1 network.
bool IsLinkMode(int mode) { return mode == 0 || mode == 1; }

// Runs an export that writes a text into a caller's buffer and adds that text to the reply. The
// text is added whatever the export answers, which suits members declared with Always; if the
// export wrote nothing, it is empty. fill is a plain function pointer, so the lambda passed in
// cannot capture and gets the call as its argument.
int FillWith(Call& c, std::string_view member, int size, int (*fill)(Call&, char*)) {
  Buffer buffer(size);
  const int ret = fill(c, buffer.data());
  c.extras.emplace_back(member, buffer.Text());
  return ret;
}

// Narrow literals of this tree are GBK; the Chinese summaries are UTF-8, as
// the clients read them.
#define KVQ_U8(s) std::string_view(reinterpret_cast<const char*>(u8##s))

// Marks a reply member that is there even when the command fails; the table's other choice is
// kRet0, for members that exist just on success.
constexpr ReplyMember Always(std::string_view name) { return {name, ReplyWhen::kAlways}; }

// Lists the commands by kind, not by number; AllCommands sorts them later, so a row's place here
// is free. The designated initialisers must follow the order of CommandSpec's fields, and fields
// left out take their defaults. A new row has to keep four things in step: its type, the number in
// the callback's template argument, the member list, and the names and order in which run reads
// them.
std::vector<CommandSpec> BuildTable() {
  return {
      // ---- asynchronous commands
      {.type = -10, .kind = K::kAsync, .name = "updateFile",
       .summary = "Updates the terminal with an update file; IsShowProgress 1 shows the transfer's progress "
                  "on the PC",
       .summary_zh = KVQ_U8("用更新文件更新终端; IsShowProgress 为 1 时在电脑上显示传输进度"),
       .members = {Path("FileName"), Integer("IsShowProgress")},
       .run = [](Call& c) {
         // The strings behind c_str() are temporaries that live until the end of this statement,
         // so the pointers are good during the export's call and no longer. The callback is a
         // plain function pointer without a state of its own; the number in Code<-10> ties it to
         // this command and must match the row's type.
         return InvokeArgs(c, c.lib().UpdateFile,
                           {c.Path("FileName").c_str(), c.Int("IsShowProgress"), &Code<-10>});
       }},
      {.type = 3, .kind = K::kAsync, .name = "startSign", .control = "DoKVQ_StartSign",
       .summary = "The customer signs a PDF on the terminal (Location: where the signature goes, Retain: the "
                  "text spoken); the result carries the signed PDF, the pictures and the trajectory",
       .summary_zh = KVQ_U8("客户在终端上签署 PDF (Location: 签名位置, Retain: 语音提示文字); 结果含签署后的 PDF、签名和指纹图片及签名轨迹"),
       .members = {Path("PDFPath"), Path("XmlPath"), Text("Location"), Text("Retain"), Integer("Timeout")},
       .timeout_member = "Timeout",
       .run = [](Call& c) {
         // timeout_member repeats the spelling of the row's own member: Timeout here, but TimeOut
         // in 12, 21, 38 and 51, and timeout in 54 and 64. The value is passed on as read, so a
         // missing Timeout reaches the export as -1.
         return InvokeArgs(c, c.lib().StartSign,
                           {c.Path("PDFPath").c_str(), c.Path("XmlPath").c_str(), c.Text("Location").c_str(),
                            c.Text("Retain").c_str(), c.Int("Timeout"), &Signed<3>});
       }},
      {.type = 4, .kind = K::kAsync, .name = "readID", .control = "DoKVQ_ReadID",
       .summary = "Reads the ID card laid on the terminal: the holder's data, photo and the card's two faces",
       .summary_zh = KVQ_U8("读取放在终端上的身份证: 持证人信息、照片和证件正反面图像"),
       .run = [](Call& c) { return Invoke(c.lib().ReadID, {&IdCard<4>}); }},
      {.type = 5, .kind = K::kAsync, .name = "startFace", .control = "DoKVQ_StartFace",
       .summary = "Reads the ID card and compares the customer's face with its photo",
       .summary_zh = KVQ_U8("读取身份证并将客户的人脸与证件照片比对"),
       .run = [](Call& c) { return Invoke(c.lib().StartFace, {&IdCard<5>}); }},
      {.type = 9, .kind = K::kAsync, .name = "startInfo", .control = "DoKVQ_StartInfo",
       .summary = "Shows a text for the customer to confirm (Retain: the text spoken)",
       .summary_zh = KVQ_U8("在终端上显示文字请客户确认 (Retain: 语音提示文字)"),
       .members = {Text("Retain"), Text("Info"), Integer("Timeout")}, .timeout_member = "Timeout",
       .run = [](Call& c) {
         // Retain goes before Info. Both have the same C++ type, so swapping them would compile
         // and show the customer the text meant to be spoken.
         return InvokeArgs(c, c.lib().StartInfo,
                           {c.Text("Retain").c_str(), c.Text("Info").c_str(), c.Int("Timeout"), &Code<9>});
       }},
      {.type = 10, .kind = K::kAsync, .name = "startEvaluator", .control = "DoKVQ_StartEvaluator",
       .summary = "The customer rates the teller's service; the result carries the level",
       .summary_zh = KVQ_U8("客户评价柜员的服务; 结果含评价等级"),
       .members = {Text("TellerName"), Text("TellerNo"), Path("TellerPhoto"), Integer("Timeout")},
       .timeout_member = "Timeout",
       .run = [](Call& c) {
         // An example of how refusals rank: if TellerName and TellerPhoto are both refused, the
         // text's code is recorded first and the path's code then replaces it. Timeout is still
         // read before InvokeArgs returns that code without calling the export.
         return InvokeArgs(c, c.lib().StartEvaluator,
                           {c.Text("TellerName").c_str(), c.Text("TellerNo").c_str(),
                            c.Path("TellerPhoto").c_str(), c.Int("Timeout"), &Evaluator});
       }},
      {.type = 11, .kind = K::kAsync, .name = "signName",
       .summary = "The customer signs his name in a box on the terminal; the trajectory goes to XmlPath, the "
                  "result carries the signature picture",
       .summary_zh = KVQ_U8("客户在终端的签名框内签名; 轨迹写入 XmlPath, 结果含签名图片"),
       .members = {Path("XmlPath")},
       .run = [](Call& c) {
         // The second path is a constant of the service and not a member, so the client chooses
         // where the trajectory goes but not where the picture is written. Command 12 hands over
         // the same constant.
         return InvokeArgs(c, c.lib().SignPicture, {c.Path("XmlPath").c_str(), kTempPicturePath, &Picture<11>});
       }},
      {.type = 12, .kind = K::kAsync, .name = "readFingerprint", .control = "DoKVQ_ReadFingerprint",
       .summary = "Reads a fingerprint; the result carries its picture",
       .summary_zh = KVQ_U8("采集指纹; 结果含指纹图片"),
       .members = {Integer("TimeOut")}, .timeout_member = "TimeOut",
       .run = [](Call& c) {
         // Plain Invoke is enough here because the row reads just an integer, and integers do not
         // set refused. A row that gains a text or a path must change to InvokeArgs, or a refused
         // value would reach the export as an empty string.
         return Invoke(c.lib().ReadFingerprint, {c.Int("TimeOut"), kTempPicturePath, &Picture<12>});
       }},
      {.type = 13, .kind = K::kAsync, .name = "pdfConfirm", .control = "DoKVQ_PDFConfirm",
       .summary = "Shows a PDF for the customer to confirm",
       .summary_zh = KVQ_U8("在终端上显示 PDF 请客户确认"),
       .members = {Path("PDFPath"), Integer("Timeout")}, .timeout_member = "Timeout",
       .run = [](Call& c) {
         // A refused PDFPath becomes an empty string in the list, but the export does not see it:
         // InvokeArgs finds the recorded refusal and returns that code as the command's result.
         return InvokeArgs(c, c.lib().PDFConfirm, {c.Path("PDFPath").c_str(), c.Int("Timeout"), &Code<13>});
       }},
      {.type = 14, .kind = K::kAsync, .name = "getFrame",
       .summary = "Takes a frame with the terminal's camera into a file",
       .summary_zh = KVQ_U8("用终端的摄像头拍一帧图像存入文件"),
       .members = {Path("FileName")},
       .run = [](Call& c) { return InvokeArgs(c, c.lib().GetFrame, {c.Path("FileName").c_str(), &Code<14>}); }},
      {.type = 18, .kind = K::kAsync, .name = "paymentInfo", .control = "KVQ_PaymentInfo",
       .summary = "Shows a payment QR code and a text to the customer; once accepted nothing more is sent",
       .summary_zh = KVQ_U8("向客户显示付款二维码和文字; 受理后不再发送任何消息"),
       .members = {Text("QR_Code"), Text("Info")},
       .run = [](Call& c) {
         // The client has no time-out to set here, so the row passes the fixed kPaymentTimeout and
         // names no timeout_member. Silent takes the place of a reporting callback, in line with
         // the summary's promise that nothing more is sent.
         return InvokeArgs(c, c.lib().PaymentInfo,
                           {c.Text("QR_Code").c_str(), c.Text("Info").c_str(), kPaymentTimeout, &Silent});
       }},
      {.type = 21, .kind = K::kAsync, .name = "startKeyboardWithType", .control = "DoKVQ_StartKeyboard",
       .summary = "The customer keys in a number on the terminal (numType: what is keyed)",
       .summary_zh = KVQ_U8("客户在终端上输入数字 (numType: 输入的类型)"),
       .members = {Integer("TimeOut"), Integer("numType")}, .timeout_member = "TimeOut",
       .run = [](Call& c) {
         // Commands 21 and 38 share this export. The second argument is numType here and num
         // there, handed over in the same position, and the callback's number keeps their results
         // apart.
         return Invoke(c.lib().StartKeyboard, {c.Int("TimeOut"), c.Int("numType"), &OneText<21>});
       }},
      {.type = 22, .kind = K::kAsync, .name = "startFormInfo", .control = "DoKVQ_StartFormInfo",
       .summary = "The customer fills in a form on the terminal; the result carries what was filled in",
       .summary_zh = KVQ_U8("客户在终端上填写表单; 结果含填写的内容"),
       .members = {Text("Info"), Integer("Timeout"), Text("ShowInfo")}, .timeout_member = "Timeout",
       .run = [](Call& c) {
         // The time-out stands between the two texts, as in the export's parameter list, and the
         // members are declared in that same order so that reading and declaration agree.
         return InvokeArgs(c, c.lib().StartFormInfo,
                           {c.Text("Info").c_str(), c.Int("Timeout"), c.Text("ShowInfo").c_str(), &OneText<22>});
       }},
      {.type = 24, .kind = K::kAsync, .name = "startVideoRec", .control = "DoKVQ_StartVideoRec",
       .summary = "Records a video with the terminal's camera into a file",
       .summary_zh = KVQ_U8("用终端的摄像头录像存入文件"),
       .members = {Path("Filename")},
       .run = [](Call& c) {
         // The member is Filename with a small n, unlike the FileName of commands 14 and 55.
         // Clients send it that way, so the spelling must stay the same in the declaration and in
         // this call.
         return InvokeArgs(c, c.lib().StartVideoRec, {c.Path("Filename").c_str(), &OneText<24>});
       }},
      {.type = 37, .kind = K::kAsync, .name = "getIndexedFrame",
       .summary = "Takes frame Index of the terminal's camera as it stands; the result carries it in Base64",
       .summary_zh = KVQ_U8("取终端摄像头当前的第 Index 帧; 结果以 Base64 携带该帧"),
       .members = {Integer("Index")},
       .run = [](Call& c) { return Invoke(c.lib().GetIndexedFrame, {c.Int("Index"), &OneText<37>}); }},
      {.type = 38, .kind = K::kAsync, .name = "startKeyboard", .control = "DoKVQ_StartKeyboard",
       .summary = "The customer keys in a number on the terminal (num: how many digits)",
       .summary_zh = KVQ_U8("客户在终端上输入数字 (num: 位数)"),
       .members = {Integer("TimeOut"), Integer("num")}, .timeout_member = "TimeOut",
       .run = [](Call& c) {
         // A change to the export's parameters has to be made both here and in command 21, which
         // differs in its second member and in the callback's number.
         return Invoke(c.lib().StartKeyboard, {c.Int("TimeOut"), c.Int("num"), &OneText<38>});
       }},
      {.type = 40, .kind = K::kAsync, .name = "keyWordTemplateSign", .control = "DoKVQ_KeyWordTemplateSign",
       .summary = "The customer signs a template document on the terminal",
       .summary_zh = KVQ_U8("客户在终端上签署模板文档"),
       .members = {Text("Template"), Text("Signature"), Integer("Timeout")}, .timeout_member = "Timeout",
       .run = [](Call& c) {
         // Template and Signature are both read as texts. The row has no path, so a refusal here
         // carries the code for texts and not the one for local files.
         return InvokeArgs(c, c.lib().KeyWordTemplateSign,
                           {c.Text("Template").c_str(), c.Text("Signature").c_str(), c.Int("Timeout"),
                            &Signed<40>});
       }},
      {.type = 47, .kind = K::kAsync, .name = "startFaceCompare", .control = "DoKVQ_StartFaceCompare",
       .summary = "Compares the customer's face with a photo",
       .summary_zh = KVQ_U8("将客户的人脸与一张照片比对"),
       .members = {Path("photo"), Integer("MyType")},
       .run = [](Call& c) {
         // This export takes its callback first, so the list starts with it. The members are still
         // read as declared, photo and then MyType, because the callback's address reads nothing
         // from the request.
         return InvokeArgs(c, c.lib().StartFaceCompare, {&IdCard<47>, c.Path("photo").c_str(), c.Int("MyType")});
       }},
      {.type = 50, .kind = K::kAsync, .name = "startSignEx4", .control = "DoKVQ_StartSignEx4",
       .summary = "The customer signs a PDF with a prompt, a declaration and the signature's and fingerprint's "
                  "sizes",
       .summary_zh = KVQ_U8("客户签署 PDF, 带提示语、声明以及签名和指纹的尺寸"),
       .members = {Path("PDFPath"), Integer("SignType"), Text("Location"), Integer("showSignAndFingerType"),
                   Integer("Timeout"), Text("promptMessage"), Integer("PMmode"), Text("SignDeclaration"),
                   Integer("FPWidth"), Integer("SignWidth"), Integer("LineWidth")},
       .timeout_member = "Timeout",
       .run = [](Call& c) {
         // Eleven members and the callback have to line up with twelve parameters. The compiler
         // catches a text put in a number's place, but not two neighbours of one type changed
         // round, such as FPWidth and SignWidth, so compare the order with the export list after
         // an edit.
         return InvokeArgs(c, c.lib().StartSignEx4,
                           {c.Path("PDFPath").c_str(), c.Int("SignType"), c.Text("Location").c_str(),
                            c.Int("showSignAndFingerType"), c.Int("Timeout"), c.Text("promptMessage").c_str(),
                            c.Int("PMmode"), c.Text("SignDeclaration").c_str(), c.Int("FPWidth"),
                            c.Int("SignWidth"), c.Int("LineWidth"), &Signed<50>});
       }},
      {.type = 51, .kind = K::kAsync, .name = "readFingerprintEx", .control = "DoKVQ_ReadFingerprintEx",
       .summary = "Reads a fingerprint; the result carries its feature, picture and quality",
       .summary_zh = KVQ_U8("采集指纹; 结果含指纹特征、图片和质量"),
       .members = {Integer("TimeOut")}, .timeout_member = "TimeOut",
       .run = [](Call& c) { return Invoke(c.lib().ReadFingerprintEx, {c.Int("TimeOut"), &Fingerprint}); }},
      {.type = 54, .kind = K::kAsync, .name = "keyWordSign", .control = "DoKVQ_KeyWordSign",
       .summary = "The customer signs a PDF at a key word (Offset from it)",
       .summary_zh = KVQ_U8("客户在关键字处签署 PDF (Offset: 相对关键字的偏移)"),
       .members = {Path("PDFPath"), Text("Location"), Integer("timeout"), Text("KeyWord"), Integer("Offset")},
       .timeout_member = "timeout",
       .run = [](Call& c) {
         // A missing Offset is passed as -1 and not as 0, so a client that wants the signature
         // exactly at the key word has to send the 0 itself.
         return InvokeArgs(c, c.lib().KeyWordSign,
                           {c.Path("PDFPath").c_str(), c.Text("Location").c_str(), c.Int("timeout"),
                            c.Text("KeyWord").c_str(), c.Int("Offset"), &Signed<54>});
       }},
      {.type = 55, .kind = K::kAsync, .name = "getFrameEx",
       .summary = "Takes a frame with the terminal's camera into a file (the newer request)",
       .summary_zh = KVQ_U8("用终端的摄像头拍一帧图像存入文件 (新版请求)"),
       .members = {Path("FileName")},
       .run = [](Call& c) { return InvokeArgs(c, c.lib().GetFrameEx, {c.Path("FileName").c_str(), &Code<55>}); }},
      {.type = 56, .kind = K::kAsync, .name = "startSignRMTA", .control = "DoRMTA_StartSign",
       .summary = "Customer-edition signing of a PDF, with a photograph when IsSnap is 1; reports intermediate "
                  "results (ret 1) before the final one",
       .summary_zh = KVQ_U8("客户版签署 PDF, IsSnap 为 1 时拍照; 最终结果之前报告中间结果 (ret 1)"),
       .members = {Path("PDFPath"), Integer("SignType"), Text("Location"), Integer("IsSnap"),
                   Integer("SignSetting"), Integer("Timeout")},
       .timeout_member = "Timeout",
       .run = [](Call& c) {
         // SignedPlus is used instead of Signed because this export reports intermediate results
         // as well, so the callback may run more than once for one request. IsSnap is an argument
         // of this one call, whereas command 62 changes the library's own flag through SetSnap.
         return InvokeArgs(c, c.lib().StartSignRMTA,
                           {c.Path("PDFPath").c_str(), c.Int("SignType"), c.Text("Location").c_str(),
                            c.Int("IsSnap"), c.Int("SignSetting"), c.Int("Timeout"), &SignedPlus<56>});
       }},
      {.type = 58, .kind = K::kAsync, .name = "getFrameWithIndex",
       .summary = "Sets whether frames are cut to the document (IsAutoCut), then takes frame Index in Base64",
       .summary_zh = KVQ_U8("设置图像是否裁切到文档 (IsAutoCut), 然后以 Base64 取第 Index 帧"),
       .members = {Integer("IsAutoCut"), Integer("Index")},
       .run = [](Call& c) {
         // The flag has to be set before the frame is asked for, or this request would be cut by
         // the setting of an earlier one. The two statements also keep the declared reading order,
         // IsAutoCut and then Index. If the library lacks SetIsAutoCut, the frame is still
         // requested.
         Invoke(c.lib().SetIsAutoCut, {c.Int("IsAutoCut")});  // its answer is not used
         // The command's result comes from this call alone.
         return Invoke(c.lib().GetFrameWithIndex, {c.Int("Index"), &OneText<58>});
       }},
      {.type = 61, .kind = K::kAsync, .name = "getLiveFrame",
       .summary = "Takes the terminal camera's live frame; the result carries it in Base64 as \"QRCode\"",
       .summary_zh = KVQ_U8("取终端摄像头的实时帧; 结果以 \"QRCode\" 携带其 Base64"),
       .run = [](Call& c) { return Invoke(c.lib().GetLiveFrame, {&OneText<61>}); }},

      // ---- callback, and an immediate reply all the same
      {.type = 27, .kind = K::kAsyncWithReply, .name = "startPreview",
       .summary = "Starts the preview of document camera channel MyType; every frame shown comes as a data "
                  "message (type 270) until stopPreview",
       .summary_zh = KVQ_U8("开始高拍仪通道 MyType 的预览; 显示的每一帧都以数据消息 (type 270) 发送, 直到 stopPreview"),
       .members = {Integer("MyType")},
       .run = [](Call& c) {
         // Kept in a variable because both the log line and the export need the value, and so it
         // is read from the request once.
         const int my_type = c.Int("MyType");
         // Room enough for any int: "MyType=" takes 7 characters, the longest value -2147483648
         // takes 11, and with the final zero byte that makes 19 of the 32.
         char line[32];
         std::snprintf(line, sizeof line, "MyType=%d", my_type);
         // Logged before the call, so the requested channel is on record even when the preview
         // does not start.
         c.Log(line);
         return Invoke(c.lib().StartPreview, {0, my_type, &Data});
       }},
      {.type = 33, .kind = K::kAsyncWithReply, .name = "startSignWithRec", .control = "DoKVQ_StartSignWithRec",
       .summary = "The customer signs a PDF while the terminal records a video into VideoPath",
       .summary_zh = KVQ_U8("客户签署 PDF, 同时终端录像存入 VideoPath"),
       .members = {Path("PDFPath"), Integer("SignType"), Text("Location"), Path("VideoPath"), Integer("Timeout"),
                   Integer("FPWidth"), Integer("SignWidth")},
       .timeout_member = "Timeout",
       .run = [](Call& c) {
         // Two of the members are paths with the text Location between them. If Location and
         // VideoPath are both refused, the reply carries the path's code, and neither the signing
         // nor the recording starts.
         return InvokeArgs(c, c.lib().StartSignWithRec,
                           {c.Path("PDFPath").c_str(), c.Int("SignType"), c.Text("Location").c_str(),
                            c.Path("VideoPath").c_str(), c.Int("Timeout"), c.Int("FPWidth"), c.Int("SignWidth"),
                            &SignedPlus<33>});
       }},
      {.type = 64, .kind = K::kAsyncWithReply, .name = "keyWordSignEx1", .control = "DoKVQ_KeyWordSignEx1",
       .summary = "The customer signs a PDF at a key word, SignNum times, with the text SignVoiceStr spoken",
       .summary_zh = KVQ_U8("客户在关键字处签署 PDF, 共 SignNum 次, 并播报 SignVoiceStr"),
       .members = {Path("PDFPath"), Text("Location"), Integer("timeout"), Text("KeyWord"), Integer("Offset"),
                   Integer("SignNum"), Integer("SignType"), Integer("SignOption"), Text("SignVoiceStr")},
       .timeout_member = "timeout",
       .run = [](Call& c) {
         // The callback is of the same family as in command 54, but the row's kind differs: here
         // the client also gets an immediate reply with what this call returns, and the signing's
         // result follows through the callback.
         return InvokeArgs(c, c.lib().KeyWordSignEx1,
                           {c.Path("PDFPath").c_str(), c.Text("Location").c_str(), c.Int("timeout"),
                            c.Text("KeyWord").c_str(), c.Int("Offset"), c.Int("SignNum"), c.Int("SignType"),
                            c.Int("SignOption"), c.Text("SignVoiceStr").c_str(), &Signed<64>});
       }},

      // ---- synchronous library commands
      {.type = 0, .kind = K::kSync, .name = "getVer", .control = "KVQ_GetVer",
       .summary = "The terminal's version",
       .summary_zh = KVQ_U8("终端的版本号"), .reply = {Always("version")},
       .run = [](Call& call) {
         // GetVer is given the buffer without its length, so it cannot notice one that is too
         // small; the size must stay at least what the export expects. The inner lambda takes the
         // call as c because it may not capture the outer one.
         return FillWith(call, "version", devicelib::kSmallBuffer,
                         [](Call& c, char* b) { return Invoke(c.lib().GetVer, {b}); });
       }},
      {.type = 1, .kind = K::kSync, .name = "tellerInfo", .control = "KVQ_TellerInfo",
       .summary = "Shows the teller's name, number and photo on the terminal",
       .summary_zh = KVQ_U8("在终端上显示柜员的姓名、工号和照片"),
       .members = {Text("TellerName"), Text("TellerNo"), Path("TellerPhoto")},
       .run = [](Call& c) {
         // The same three teller members as in command 10, but without a time-out or a callback:
         // the export's return value is the whole answer.
         return InvokeArgs(c, c.lib().TellerInfo,
                           {c.Text("TellerName").c_str(), c.Text("TellerNo").c_str(),
                            c.Path("TellerPhoto").c_str()});
       }},
      {.type = 2, .kind = K::kSync, .name = "cancel",
       .summary = "Cancels the operation waiting for the terminal; the cancelled operation sends no result "
                  "message",
       .summary_zh = KVQ_U8("取消正在等待终端的操作; 被取消的操作不再发送结果消息"),
       .run = [](Call& c) { return Invoke(c.lib().CancelOperate, {}); }},
      {.type = 6, .kind = K::kSync, .name = "fileUpload", .control = "KVQ_FileUpload",
       .summary = "Stores a file on the terminal",
       .summary_zh = KVQ_U8("将文件存到终端上"),
       .members = {Path("FileName")},
       .run = [](Call& c) { return InvokeArgs(c, c.lib().FileUpload, {c.Path("FileName").c_str()}); }},
      {.type = 7, .kind = K::kSync, .name = "fileDelete", .control = "KVQ_FileDelete",
       .summary = "Deletes a file stored on the terminal (its name there)",
       .summary_zh = KVQ_U8("删除终端上存储的文件 (终端上的文件名)"),
       .members = {Text("FileName")},
       .run = [](Call& c) { return InvokeArgs(c, c.lib().FileDelete, {c.Text("FileName").c_str()}); }},
      {.type = 8, .kind = K::kSync, .name = "getFileList", .control = "KVQ_GetFileList",
       .summary = "The files stored on the terminal, joined by \"|\"",
       .summary_zh = KVQ_U8("终端上存储的文件, 以 \"|\" 分隔"), .reply = {Always("FileList")},
       .run = [](Call& call) {
         // This export is told the buffer's length.
         return FillWith(call, "FileList", devicelib::kListBuffer, [](Call& c, char* b) {
           // The length must be the same constant that FillWith got as its size; a larger one
           // would let the export write past the end. The lambda can name it without a capture
           // because it is a constant at namespace scope.
           return Invoke(c.lib().GetFileList, {b, devicelib::kListBuffer});
         });
       }},
      {.type = 16, .kind = K::kSync, .name = "base64ToFile", .control = "Base64ToFile",
       .summary = "Writes the bytes of a Base64 text into a file on the PC",
       .summary_zh = KVQ_U8("将 Base64 文本的内容写入电脑上的文件"),
       .members = {Text("Base64"), Path("Filename")}, .offline = true,
       .run = [](Call& c) {
         // The content goes first and the target second, both as plain character pointers, so the
         // compiler would accept them the wrong way round. If either is refused, the export is not
         // called and no file is written by it.
         return InvokeArgs(c, c.lib().Base64ToFile, {c.Text("Base64").c_str(), c.Path("Filename").c_str()});
       }},
      {.type = 17, .kind = K::kSync, .name = "callNumber", .control = "KVQ_CallNumber",
       .summary = "Calls a queue number on the terminal, with the teller's name, number and photo",
       .summary_zh = KVQ_U8("在终端上叫号, 并显示柜员的姓名、工号和照片"),
       .members = {Text("TellerName"), Text("TellerNo"), Path("TellerPhoto"), Text("Number")},
       .run = [](Call& c) {
         // Number is a text and not an integer, so a ticket such as "A012" can be called and
         // leading zeros are kept. It is declared after the photo because the export takes it
         // last.
         return InvokeArgs(c, c.lib().CallNumber,
                           {c.Text("TellerName").c_str(), c.Text("TellerNo").c_str(), c.Path("TellerPhoto").c_str(),
                            c.Text("Number").c_str()});
       }},
      {.type = 19, .kind = K::kSync, .name = "setVolume",
       .summary = "Sets the terminal's volume; refused (-1) without Value",
       .summary_zh = KVQ_U8("设置终端的音量; 缺少 Value 时拒绝 (-1)"),
       .members = {Integer("Value")},
       .run = [](Call& c) {
         // The lambda captures c by reference, which is fine because Setting calls it before
         // returning and does not keep it.
         return Setting(c, "Value", [&](int v) { return Invoke(c.lib().SetVolume, {v}); });
       }},
      {.type = 20, .kind = K::kSync, .name = "setBrightness",
       .summary = "Sets the terminal screen's brightness; refused (-1) without Value",
       .summary_zh = KVQ_U8("设置终端屏幕的亮度; 缺少 Value 时拒绝 (-1)"),
       .members = {Integer("Value")},
       .run = [](Call& c) {
         // The value is handed on as the client sent it; the row checks that it is there, not its
         // range.
         return Setting(c, "Value", [&](int v) { return Invoke(c.lib().SetBrightness, {v}); });
       }},
      {.type = 25, .kind = K::kSync, .name = "upLoadImageEx3", .control = "sUpLoadImageEx3",
       .summary = "Uploads files (joined by \"|\") to an HTTP server with a form text; Respond holds the "
                  "server's answers joined by \"|\"",
       .summary_zh = KVQ_U8("将文件 (以 \"|\" 分隔) 连同表单文字上传到 HTTP 服务器; Respond 含服务器的应答, 以 \"|\" 分隔"),
       .members = {Path("fileName"), Text("serverName"), Integer("usPort"), Text("objectName"),
                   Text("upLoadData"), Integer("bWaitUI"), Integer("bRetUI")},
       .reply = {Always("Respond")},
       .run = [](Call& call) {
         // When a text or path is refused, the buffer is still untouched, so the reply has the
         // refusal's code together with an empty Respond.
         return FillWith(call, "Respond", devicelib::kRespondBuffer, [](Call& c, char* b) {
           // fileName may name several files joined by "|", yet it is read as one path member, so
           // a refusal concerns the whole list. The buffer goes last and without a length, which
           // is why it has the size set aside for this export.
           return InvokeArgs(c, c.lib().UpLoadImageEx3,
                             {c.Path("fileName").c_str(), c.Text("serverName").c_str(), c.Int("usPort"),
                              c.Text("objectName").c_str(), c.Text("upLoadData").c_str(), c.Int("bWaitUI"),
                              c.Int("bRetUI"), b});
         });
       }},
      {.type = 26, .kind = K::kSync, .name = "wordToPDF", .control = "WordToPDF",
       .summary = "Converts a Word document into a PDF on the PC",
       .summary_zh = KVQ_U8("在电脑上将 Word 文档转换为 PDF"),
       .members = {Path("WordPath"), Path("PDFPath")}, .offline = true,
       .run = [](Call& c) {
         // Source first, target second. A refusal of either path ends the command before the
         // conversion, with the same code in both cases.
         return InvokeArgs(c, c.lib().WordToPDF, {c.Path("WordPath").c_str(), c.Path("PDFPath").c_str()});
       }},
      {.type = 28, .kind = K::kSync, .name = "stopPreview",
       .summary = "Stops the preview of document camera channel MyType (started by startPreview)",
       .summary_zh = KVQ_U8("停止高拍仪通道 MyType 的预览 (由 startPreview 开始)"),
       .members = {Integer("MyType")},
       .run = [](Call& c) {
         // Nothing is stored here, but Setting is still needed: without it a request that lacks
         // MyType would ask the library to stop channel -1 instead of being refused.
         return Setting(c, "MyType", [&](int v) { return Invoke(c.lib().StopPreview, {v}); });
       }},
      {.type = 29, .kind = K::kSync, .name = "startRecord",
       .summary = "Starts recording a video on the terminal, to be copied into FileName when it stops",
       .summary_zh = KVQ_U8("开始在终端上录像, 停止时将视频复制到 FileName"),
       .members = {Path("FileName")},
       .run = [](Call& c) { return InvokeArgs(c, c.lib().StartRecord, {c.Path("FileName").c_str()}); }},
      {.type = 30, .kind = K::kSync, .name = "stopRecord",
       .summary = "Stops the recording and copies the video into the file startRecord named",
       .summary_zh = KVQ_U8("停止录像, 并将视频复制到 startRecord 指定的文件"),
       .run = [](Call& c) { return Invoke(c.lib().StopRecord, {}); }},
      {.type = 31, .kind = K::kSync, .name = "startGetFrame", .control = "KVQ_StartGetFrame",
       .summary = "Starts a frame capture, ended by stopGetFrame",
       .summary_zh = KVQ_U8("开始采集图像帧, 由 stopGetFrame 结束"),
       .run = [](Call& c) { return Invoke(c.lib().StartGetFrame, {}); }},
      {.type = 32, .kind = K::kSync, .name = "stopGetFrame", .control = "KVQ_StopGetFrame",
       .summary = "Ends the frame capture; FrameBase64Buf holds the captured data",
       .summary_zh = KVQ_U8("结束图像帧采集; FrameBase64Buf 含采集的数据"),
       .reply = {{"FrameBase64Buf", ReplyWhen::kRet0}},
       .run = [](Call& c) {
         // Done by hand and not with FillWith, which would add the text after a failure too, while
         // this row declares its member for ret 0 alone. The buffer's bytes are on the heap, so
         // its size does not weigh on the thread's stack.
         Buffer buffer(devicelib::kLargeBuffer);
         // The length passed has to be the size the buffer was made with, so both use the same
         // constant.
         const int ret = Invoke(c.lib().StopGetFrame, {buffer.data(), devicelib::kLargeBuffer});
         // On any other answer the reply has no FrameBase64Buf at all, so a client can tell a
         // failed capture from an empty one.
         if (ret == 0) c.extras.emplace_back("FrameBase64Buf", buffer.Text());
         return ret;
       }},
      {.type = 35, .kind = K::kSync, .name = "previewFrameToFile",
       .summary = "Writes a single frame of the document camera into a file",
       .summary_zh = KVQ_U8("将高拍仪的一帧图像写入文件"),
       .members = {Path("FileName")},
       .run = [](Call& c) { return InvokeArgs(c, c.lib().PreviewFrameToFile, {c.Path("FileName").c_str()}); }},
      {.type = 36, .kind = K::kSync, .name = "forceStopRecord",
       .summary = "Stops the recording without copying the video",
       .summary_zh = KVQ_U8("停止录像, 不复制视频"),
       .run = [](Call& c) { return Invoke(c.lib().ForceStopRecord, {}); }},
      {.type = 39, .kind = K::kSync, .name = "getSN", .control = "KVQ_GetSN",
       .summary = "The terminal's serial number",
       .summary_zh = KVQ_U8("终端的序列号"), .reply = {Always("deviceSerial")},
       .run = [](Call& call) {
         // As with the version, the export gets no length and relies on the agreed small buffer.
         // The name passed to FillWith must be the one declared in reply.
         return FillWith(call, "deviceSerial", devicelib::kSmallBuffer,
                         [](Call& c, char* b) { return Invoke(c.lib().GetSN, {b}); });
       }},
      {.type = 41, .kind = K::kSync, .name = "startIDCapture", .control = "KVQ_StartIDCapture",
       .summary = "Starts capturing the ID card with the terminal's camera, ended by stopIDCapture",
       .summary_zh = KVQ_U8("开始用终端的摄像头采集身份证, 由 stopIDCapture 结束"),
       .run = [](Call& c) { return Invoke(c.lib().StartIDCapture, {}); }},
      {.type = 42, .kind = K::kSync, .name = "stopIDCapture", .control = "KVQ_StopIDCapture",
       .summary = "Ends the ID capture; Json holds its record",
       .summary_zh = KVQ_U8("结束身份证采集; Json 含采集记录"), .reply = {Always("Json")},
       .run = [](Call& call) {
         // Unlike the frame capture's data, Json is in the reply after a failure too, holding what
         // the export wrote or nothing. This export is not told the buffer's size either.
         return FillWith(call, "Json", devicelib::kLargeBuffer,
                         [](Call& c, char* b) { return Invoke(c.lib().StopIDCapture, {b}); });
       }},
      {.type = 43, .kind = K::kSync, .name = "getTemplateVer", .control = "KVQ_GetTemplateVer",
       .summary = "The version of the terminal's template",
       .summary_zh = KVQ_U8("终端模板的版本"), .reply = {Always("Ver")},
       .run = [](Call& call) {
         // The version goes out as Ver here and as version in command 0, so the two names cannot
         // be exchanged. The text is short by nature, but the export expects the large buffer, so
         // do not shrink it.
         return FillWith(call, "Ver", devicelib::kLargeBuffer,
                         [](Call& c, char* b) { return Invoke(c.lib().GetTemplateVer, {b}); });
       }},
      {.type = 44, .kind = K::kSync, .name = "updateTemplate", .control = "KVQ_UpdateTemplate",
       .summary = "Replaces the terminal's template",
       .summary_zh = KVQ_U8("替换终端的模板"),
       .members = {Text("Template")},
       .run = [](Call& c) { return InvokeArgs(c, c.lib().UpdateTemplate, {c.Text("Template").c_str()}); }},
      {.type = 45, .kind = K::kSync, .name = "setMirrorImage",
       .summary = "Mirrors the document camera's picture (flag 1) or not (0); refused (-1) without flag",
       .summary_zh = KVQ_U8("高拍仪图像镜像 (flag 1) 或不镜像 (0); 缺少 flag 时拒绝 (-1)"),
       .members = {Integer("flag")},
       .run = [](Call& c) {
         // Both 0 and 1 are real choices here, so a missing flag cannot be treated as 0: that
         // would switch off mirroring for later previews.
         return Setting(c, "flag", [&](int v) { return Invoke(c.lib().SetMirrorImage, {v}); });
       }},
      {.type = 46, .kind = K::kSync, .name = "updateIDFace", .control = "KVQ_UpdateIDFace",
       .summary = "Hands the terminal a face picture and an ID photo (Base64 JPEG) for its face check",
       .summary_zh = KVQ_U8("将人脸图片和身份证照片 (Base64 JPEG) 交给终端作人脸比对"),
       .members = {Text("Base64_Face"), Text("Base64_ID")},
       .run = [](Call& c) {
         // Both pictures come as Base64 texts inside the request, not as paths, so no local file
         // is named. The face goes first and the ID photo second; their equal types would hide a
         // swap.
         return InvokeArgs(c, c.lib().UpdateIDFace, {c.Text("Base64_Face").c_str(), c.Text("Base64_ID").c_str()});
       }},
      {.type = 48, .kind = K::kSync, .name = "comparePictures",
       .summary = "Compares two pictures of faces on the terminal; 0 when they match",
       .summary_zh = KVQ_U8("在终端上比对两张人脸图片; 相符时为 0"),
       .members = {Path("Img1"), Path("Img2")},
       .run = [](Call& c) {
         // Img2 is read even if Img1 was refused. The first refusal is already the strongest one,
         // so the second leaves the code as it is.
         return InvokeArgs(c, c.lib().ComparePictures, {c.Path("Img1").c_str(), c.Path("Img2").c_str()});
       }},
      {.type = 49, .kind = K::kSync, .name = "fpCompare", .control = "KVQ_FPCompare",
       .summary = "Compares two fingerprint features; 0 for a match, -7 for none",
       .summary_zh = KVQ_U8("比对两个指纹特征; 相符为 0, 不符为 -7"),
       .members = {Integer("MyType"), Text("FP1"), Text("FP2")},
       .run = [](Call& c) {
         // MyType is passed without a check for its presence, so a missing one reaches the export
         // as -1. The -7 for differing fingerprints is the export's own answer and comes back
         // unchanged.
         return InvokeArgs(c, c.lib().FPCompare, {c.Int("MyType"), c.Text("FP1").c_str(), c.Text("FP2").c_str()});
       }},
      {.type = 52, .kind = K::kSync, .name = "getCamera", .control = "KVQ_GetCamera",
       .summary = "The document camera's resolutions",
       .summary_zh = KVQ_U8("高拍仪的分辨率"), .reply = {Always("ResolutionJon")},
       .run = [](Call& call) {
         // ResolutionJon is spelled the same way here and in the row's reply list, and the two
         // must stay equal. The buffer is as large as the one for the file list, but this export
         // is not given its length.
         return FillWith(call, "ResolutionJon", devicelib::kListBuffer,
                         [](Call& c, char* b) { return Invoke(c.lib().GetCamera, {b}); });
       }},
      {.type = 53, .kind = K::kSync, .name = "setCamera", .control = "KVQ_SetCamera",
       .summary = "Chooses the document camera's resolution by its index; refused (-1) without it",
       .summary_zh = KVQ_U8("按序号选择高拍仪的分辨率; 缺少时拒绝 (-1)"),
       .members = {Integer("ResolutionIndex")},
       .run = [](Call& c) {
         // Index 0 is a valid choice and passes, since Setting tests whether the member is there
         // and not whether its value is zero.
         return Setting(c, "ResolutionIndex", [&](int v) { return Invoke(c.lib().SetCamera, {v}); });
       }},
      {.type = 57, .kind = K::kSync, .name = "editStartSignRMTA", .control = "RMTA_EditStartSign",
       .summary = "Steers a running customer-edition signing (EditType); refused (-1) without it",
       .summary_zh = KVQ_U8("操控正在进行的客户版签署 (EditType); 缺少时拒绝 (-1)"),
       .members = {Integer("EditType")},
       .run = [](Call& c) {
         // A -1 in the reply can come from Setting or from the export itself, so the code alone
         // does not show whether EditType was missing.
         return Setting(c, "EditType", [&](int v) { return Invoke(c.lib().EditStartSignRMTA, {v}); });
       }},
      {.type = 59, .kind = K::kSync, .name = "setMode", .control = "KVQ_SetMode",
       .summary = "Sets and stores the link to the terminal: mode 0 USB HID, 1 network; anything else is "
                  "refused (-1)",
       .summary_zh = KVQ_U8("设置并保存与终端的连接方式: 0 为 USB HID, 1 为网络; 其他值拒绝 (-1)"),
       .members = {Integer("mode")}, .offline = true,
       .run = [](Call& c) {
         // Two checks stand before the stored mode: Setting refuses a request without the member,
         // and the lambda refuses a value that is not a link mode.
         return Setting(c, "mode", [&](int v) {
           // Mode 2, for example, gives -1 without a call to SetMode, so the mode stored before
           // stays in force.
           return IsLinkMode(v) ? Invoke(c.lib().SetMode, {v}) : kErrInvalidArg;
         });
       }},
      {.type = 60, .kind = K::kSync, .name = "setSignWidth", .control = "KVQ_SetSignWidth",
       .summary = "Sets the signature's width for later signings; refused (-1) without SignWidth",
       .summary_zh = KVQ_U8("设置之后签名的宽度; 缺少 SignWidth 时拒绝 (-1)"),
       .members = {Integer("SignWidth")}, .offline = true,
       .run = [](Call& c) {
         // Without the check a request that lacks SignWidth would leave a width of -1 behind for
         // every signing that follows, far from the request that caused it.
         return Setting(c, "SignWidth", [&](int v) { return Invoke(c.lib().SetSignWidth, {v}); });
       }},
      {.type = 62, .kind = K::kSync, .name = "setSnap", .control = "SetSnap",
       .summary = "Whether later signings take a photograph; always 0 once IsSnap is given",
       .summary_zh = KVQ_U8("设置之后的签名是否拍照; 给出 IsSnap 时总是 0"),
       .members = {Integer("IsSnap")}, .offline = true,
       .run = [](Call& c) {
         // A request without IsSnap is still answered with -1, because Setting returns before this
         // lambda runs.
         return Setting(c, "IsSnap", [&](int v) {
           // Even when the library has no such export, its "not supported" answer is dropped here
           // and the client gets 0.
           Invoke(c.lib().SetSnap, {v});
           return 0;  // a setting that cannot fail: the library's answer is not used
         });
       }},
      {.type = 63, .kind = K::kSync, .name = "setSignImgLocation",
       .summary = "Sets where the signature picture goes in later extended signings",
       .summary_zh = KVQ_U8("设置之后扩展签名中签名图片的位置"),
       .members = {Text("SignImgLocation")}, .offline = true,
       .run = [](Call& c) {
         // A text setting cannot go through Setting, which handles integers. Its guard is
         // InvokeArgs: a refused text leaves the earlier location as it was.
         return InvokeArgs(c, c.lib().SetSignImgLocation, {c.Text("SignImgLocation").c_str()});
       }},
      {.type = 65, .kind = K::kSync, .name = "setSignOption", .control = "KVQ_SetSignOption",
       .summary = "Sets the signing option for later signings; refused (-1) without SignOption",
       .summary_zh = KVQ_U8("设置之后签名的签名选项; 缺少 SignOption 时拒绝 (-1)"),
       .members = {Integer("SignOption")}, .offline = true,
       .run = [](Call& c) {
         // The option holds for later signings by any client, so a missing member is refused
         // rather than stored as -1.
         return Setting(c, "SignOption", [&](int v) { return Invoke(c.lib().SetSignOption, {v}); });
       }},

      // ---- local commands
      {.type = -6, .kind = K::kLocal, .name = "deleteLocalFile", .control = "DeleteLocalFile",
       .summary = "Deletes a file on the PC; -6 when it could not be deleted",
       .summary_zh = KVQ_U8("删除电脑上的文件; 无法删除时为 -6"),
       .members = {Path("FileName")}, .offline = true, .run = &local::DeleteFile},
      {.type = 15, .kind = K::kLocal, .name = "getFileBase64", .control = "GetFileBase64",
       .summary = "A file of the PC in Base64; -6 (and no base64) when it cannot be read or is empty",
       .summary_zh = KVQ_U8("电脑上文件的 Base64; 无法读取或文件为空时为 -6 (没有 base64)"),
       .members = {Path("FileFullName")}, .reply = {{"base64", ReplyWhen::kRet0}}, .offline = true,
       .run = &local::FileBase64},
      {.type = 23, .kind = K::kLocal, .name = "readFileBase64",
       .summary = "A file of the PC in Base64; an empty base64 and -1 when it cannot be read or is empty",
       .summary_zh = KVQ_U8("电脑上文件的 Base64; 无法读取或文件为空时 base64 为空, 结果为 -1"),
       .members = {Path("Filename")}, .reply = {Always("base64")}, .offline = true,
       .run = &local::FileBase64OrEmpty},
      {.type = 34, .kind = K::kLocal, .name = "xmlRestore", .control = "XMLRestore",
       .summary = "Replays a signature's trajectory file in the viewer on the user's desktop; ret is the "
                  "system's error number when it cannot start (2: no viewer or no such file, 13: not "
                  "readable, 6: no desktop)",
       .summary_zh = KVQ_U8("在用户桌面上用查看器回放签名轨迹文件; 无法启动时 ret 为系统错误号 (2: 没有查看器或没有该文件, 13: 无权读取, 6: 没有桌面)"),
       .members = {Path("XMLPath")}, .offline = true, .run = &local::StartViewer},
  };
}

#undef KVQ_U8

}  // namespace

// Builds the table on the first call and keeps it for the life of the process. The language runs a
// local static's initialiser once even when several threads arrive together, and the table is
// const afterwards, so reading it takes no lock. Pointers into it stay valid because it does not
// grow again.
const std::vector<CommandSpec>& AllCommands() {
  static const std::vector<CommandSpec> table = [] {
    std::vector<CommandSpec> t = BuildTable();
    // FindCommand's binary search depends on this order. The negative types come first: -10, -6,
    // 0, 1 and so on. Each type may appear in one row; of two equal ones the search would find
    // just one, and the sort does not fix which.
    std::sort(t.begin(), t.end(),
              [](const CommandSpec& a, const CommandSpec& b) { return a.type < b.type; });
    return t;
  }();
  return table;
}

// Returns the row for a type, or null when there is none. The caller does not own the row and must
// not delete it.
const CommandSpec* FindCommand(int type) {
  const std::vector<CommandSpec>& table = AllCommands();
  // Finds the first row whose type is not below the one wanted. The comparison takes a row and a
  // number, so no dummy row has to be made for the search.
  const auto it = std::lower_bound(table.begin(), table.end(), type,
                                   [](const CommandSpec& s, int t) { return s.type < t; });
  // The numbers have gaps, so the row found may belong to another command: -7 lands on the row of
  // -6 and gives null. A type above the last one, such as 66, lands on the end, which must be
  // tested before it is read.
  return it != table.end() && it->type == type ? &*it : nullptr;
}

}  // namespace kvq::service::dispatch
