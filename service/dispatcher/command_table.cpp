// The command tables. Each row reads exactly the members its command names
// (the names differ in case and spelling from command to command on
// purpose: clients send them so) and calls one export or local action.
#include "dispatcher/command_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "dispatcher/dispatcher.h"
#include "dispatcher/local_commands.h"
#include "dispatcher/result_messages.h"

namespace kvq::service::dispatch {

const devicelib::DeviceLibrary& Call::lib() const { return options.library; }

void Call::Log(std::string_view gbk_line) const {
  if (options.log) options.log->LogLine(gbk_line);
}

std::string Call::Exact(std::string_view name, int refusal) {
  std::optional<std::string> text = args.ExactText(name);
  if (text) return std::move(*text);
  // A refused path outranks a refused text, whichever was read first.
  if (refused != kErrLocalFile) refused = refusal;
  return {};
}

namespace {

using namespace results;
using K = CommandKind;

// The export's answer, or "not supported" when the library lacks it.
template <typename F, typename... A>
int Invoke(F fn, A... a) {
  return fn != nullptr ? fn(a...) : devicelib::kNotSupported;
}

// The same for a row that reads texts: the export is not called at all when
// one of them was refused (Call::Text, Call::Path).
template <typename F, typename... A>
int InvokeArgs(const Call& c, F fn, A... a) {
  return c.refused != 0 ? c.refused : Invoke(fn, a...);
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

std::vector<CommandSpec> BuildTable() {
  return {
      // ---- asynchronous commands
      {-10, K::kAsync, [](Call& c) {
         return InvokeArgs(c, c.lib().UpdateFile, c.Path("FileName").c_str(), c.Int("IsShowProgress"), &Code<-10>);
       }},
      {3, K::kAsync, [](Call& c) {
         return InvokeArgs(c, c.lib().StartSign, c.Path("PDFPath").c_str(), c.Path("XmlPath").c_str(),
                       c.Text("Location").c_str(), c.Text("Retain").c_str(), c.Int("Timeout"),
                       &Signed<3>);
       }},
      {4, K::kAsync, [](Call& c) { return Invoke(c.lib().ReadID, &IdCard<4>); }},
      {5, K::kAsync, [](Call& c) { return Invoke(c.lib().StartFace, &IdCard<5>); }},
      {9, K::kAsync, [](Call& c) {
         return InvokeArgs(c, c.lib().StartInfo, c.Text("Retain").c_str(), c.Text("Info").c_str(),
                       c.Int("Timeout"), &Code<9>);
       }},
      {10, K::kAsync, [](Call& c) {
         return InvokeArgs(c, c.lib().StartEvaluator, c.Text("TellerName").c_str(), c.Text("TellerNo").c_str(),
                       c.Path("TellerPhoto").c_str(), c.Int("Timeout"), &Evaluator);
       }},
      {11, K::kAsync, [](Call& c) {
         return InvokeArgs(c, c.lib().SignPicture, c.Path("XmlPath").c_str(), kTempPicturePath, &Picture<11>);
       }},
      {12, K::kAsync, [](Call& c) {
         return Invoke(c.lib().ReadFingerprint, c.Int("TimeOut"), kTempPicturePath, &Picture<12>);
       }},
      {13, K::kAsync, [](Call& c) {
         return InvokeArgs(c, c.lib().PDFConfirm, c.Path("PDFPath").c_str(), c.Int("Timeout"), &Code<13>);
       }},
      {14, K::kAsync, [](Call& c) {
         return InvokeArgs(c, c.lib().GetFrame, c.Path("FileName").c_str(), &Code<14>);
       }},
      {18, K::kAsync, [](Call& c) {
         return InvokeArgs(c, c.lib().PaymentInfo, c.Text("QR_Code").c_str(), c.Text("Info").c_str(),
                       kPaymentTimeout, &Silent);
       }},
      {21, K::kAsync, [](Call& c) {
         return Invoke(c.lib().StartKeyboard, c.Int("TimeOut"), c.Int("numType"), &OneText<21>);
       }},
      {22, K::kAsync, [](Call& c) {
         return InvokeArgs(c, c.lib().StartFormInfo, c.Text("Info").c_str(), c.Int("Timeout"),
                       c.Text("ShowInfo").c_str(), &OneText<22>);
       }},
      {24, K::kAsync, [](Call& c) {
         return InvokeArgs(c, c.lib().StartVideoRec, c.Path("Filename").c_str(), &OneText<24>);
       }},
      {37, K::kAsync, [](Call& c) { return Invoke(c.lib().GetIndexedFrame, c.Int("Index"), &OneText<37>); }},
      {38, K::kAsync, [](Call& c) {
         return Invoke(c.lib().StartKeyboard, c.Int("TimeOut"), c.Int("num"), &OneText<38>);
       }},
      {40, K::kAsync, [](Call& c) {
         return InvokeArgs(c, c.lib().KeyWordTemplateSign, c.Text("Template").c_str(), c.Text("Signature").c_str(),
                       c.Int("Timeout"), &Signed<40>);
       }},
      {47, K::kAsync, [](Call& c) {
         return InvokeArgs(c, c.lib().StartFaceCompare, &IdCard<47>, c.Path("photo").c_str(), c.Int("MyType"));
       }},
      {50, K::kAsync, [](Call& c) {
         return InvokeArgs(c, c.lib().StartSignEx4, c.Path("PDFPath").c_str(), c.Int("SignType"),
                       c.Text("Location").c_str(), c.Int("showSignAndFingerType"), c.Int("Timeout"),
                       c.Text("promptMessage").c_str(), c.Int("PMmode"),
                       c.Text("SignDeclaration").c_str(), c.Int("FPWidth"), c.Int("SignWidth"),
                       c.Int("LineWidth"), &Signed<50>);
       }},
      {51, K::kAsync, [](Call& c) { return Invoke(c.lib().ReadFingerprintEx, c.Int("TimeOut"), &Fingerprint); }},
      {54, K::kAsync, [](Call& c) {
         return InvokeArgs(c, c.lib().KeyWordSign, c.Path("PDFPath").c_str(), c.Text("Location").c_str(),
                       c.Int("timeout"), c.Text("KeyWord").c_str(), c.Int("Offset"), &Signed<54>);
       }},
      {55, K::kAsync, [](Call& c) {
         return InvokeArgs(c, c.lib().GetFrameEx, c.Path("FileName").c_str(), &Code<55>);
       }},
      {56, K::kAsync, [](Call& c) {
         return InvokeArgs(c, c.lib().StartSignRMTA, c.Path("PDFPath").c_str(), c.Int("SignType"),
                       c.Text("Location").c_str(), c.Int("IsSnap"), c.Int("SignSetting"),
                       c.Int("Timeout"), &SignedPlus<56>);
       }},
      {58, K::kAsync, [](Call& c) {
         Invoke(c.lib().SetIsAutoCut, c.Int("IsAutoCut"));  // its answer is not used
         return Invoke(c.lib().GetFrameWithIndex, c.Int("Index"), &OneText<58>);
       }},
      {61, K::kAsync, [](Call& c) { return Invoke(c.lib().GetLiveFrame, &OneText<61>); }},

      // ---- callback, and an immediate reply all the same
      {27, K::kAsyncWithReply, [](Call& c) {
         const int my_type = c.Int("MyType");
         char line[32];
         std::snprintf(line, sizeof line, "MyType=%d", my_type);
         c.Log(line);
         return Invoke(c.lib().StartPreview, 0, my_type, &Data);
       }},
      {33, K::kAsyncWithReply, [](Call& c) {
         return InvokeArgs(c, c.lib().StartSignWithRec, c.Path("PDFPath").c_str(), c.Int("SignType"),
                       c.Text("Location").c_str(), c.Path("VideoPath").c_str(), c.Int("Timeout"),
                       c.Int("FPWidth"), c.Int("SignWidth"), &SignedPlus<33>);
       }},
      {64, K::kAsyncWithReply, [](Call& c) {
         return InvokeArgs(c, c.lib().KeyWordSignEx1, c.Path("PDFPath").c_str(), c.Text("Location").c_str(),
                       c.Int("timeout"), c.Text("KeyWord").c_str(), c.Int("Offset"),
                       c.Int("SignNum"), c.Int("SignType"), c.Int("SignOption"),
                       c.Text("SignVoiceStr").c_str(), &Signed<64>);
       }},

      // ---- synchronous library commands
      {0, K::kSync, [](Call& call) {
         return FillWith(call, "version", devicelib::kSmallBuffer,
                         [](Call& c, char* b) { return Invoke(c.lib().GetVer, b); });
       }},
      {1, K::kSync, [](Call& c) {
         return InvokeArgs(c, c.lib().TellerInfo, c.Text("TellerName").c_str(), c.Text("TellerNo").c_str(),
                       c.Path("TellerPhoto").c_str());
       }},
      {2, K::kSync, [](Call& c) { return Invoke(c.lib().CancelOperate); }},
      {6, K::kSync, [](Call& c) { return InvokeArgs(c, c.lib().FileUpload, c.Path("FileName").c_str()); }},
      {7, K::kSync, [](Call& c) { return InvokeArgs(c, c.lib().FileDelete, c.Text("FileName").c_str()); }},
      {8, K::kSync, [](Call& call) {
         return FillWith(call, "FileList", devicelib::kListBuffer, [](Call& c, char* b) {
           return Invoke(c.lib().GetFileList, b, devicelib::kListBuffer);
         });
       }},
      {16, K::kSync, [](Call& c) {
         return InvokeArgs(c, c.lib().Base64ToFile, c.Text("Base64").c_str(), c.Path("Filename").c_str());
       }},
      {17, K::kSync, [](Call& c) {
         return InvokeArgs(c, c.lib().CallNumber, c.Text("TellerName").c_str(), c.Text("TellerNo").c_str(),
                       c.Path("TellerPhoto").c_str(), c.Text("Number").c_str());
       }},
      {19, K::kSync, [](Call& c) {
         return Setting(c, "Value", [&](int v) { return Invoke(c.lib().SetVolume, v); });
       }},
      {20, K::kSync, [](Call& c) {
         return Setting(c, "Value", [&](int v) { return Invoke(c.lib().SetBrightness, v); });
       }},
      {25, K::kSync, [](Call& call) {
         return FillWith(call, "Respond", devicelib::kRespondBuffer, [](Call& c, char* b) {
           return InvokeArgs(c, c.lib().UpLoadImageEx3, c.Path("fileName").c_str(), c.Text("serverName").c_str(),
                         c.Int("usPort"), c.Text("objectName").c_str(),
                         c.Text("upLoadData").c_str(), c.Int("bWaitUI"), c.Int("bRetUI"), b);
         });
       }},
      {26, K::kSync, [](Call& c) {
         return InvokeArgs(c, c.lib().WordToPDF, c.Path("WordPath").c_str(), c.Path("PDFPath").c_str());
       }},
      {28, K::kSync, [](Call& c) {
         return Setting(c, "MyType", [&](int v) { return Invoke(c.lib().StopPreview, v); });
       }},
      {29, K::kSync, [](Call& c) { return InvokeArgs(c, c.lib().StartRecord, c.Path("FileName").c_str()); }},
      {30, K::kSync, [](Call& c) { return Invoke(c.lib().StopRecord); }},
      {31, K::kSync, [](Call& c) { return Invoke(c.lib().StartGetFrame); }},
      {32, K::kSync, [](Call& c) {
         Buffer buffer(devicelib::kLargeBuffer);
         const int ret = Invoke(c.lib().StopGetFrame, buffer.data(), devicelib::kLargeBuffer);
         if (ret == 0) c.extras.emplace_back("FrameBase64Buf", buffer.Text());
         return ret;
       }},
      {35, K::kSync, [](Call& c) { return InvokeArgs(c, c.lib().PreviewFrameToFile, c.Path("FileName").c_str()); }},
      {36, K::kSync, [](Call& c) { return Invoke(c.lib().ForceStopRecord); }},
      {39, K::kSync, [](Call& call) {
         return FillWith(call, "deviceSerial", devicelib::kSmallBuffer,
                         [](Call& c, char* b) { return Invoke(c.lib().GetSN, b); });
       }},
      {41, K::kSync, [](Call& c) { return Invoke(c.lib().StartIDCapture); }},
      {42, K::kSync, [](Call& call) {
         return FillWith(call, "Json", devicelib::kLargeBuffer,
                         [](Call& c, char* b) { return Invoke(c.lib().StopIDCapture, b); });
       }},
      {43, K::kSync, [](Call& call) {
         return FillWith(call, "Ver", devicelib::kLargeBuffer,
                         [](Call& c, char* b) { return Invoke(c.lib().GetTemplateVer, b); });
       }},
      {44, K::kSync, [](Call& c) { return InvokeArgs(c, c.lib().UpdateTemplate, c.Text("Template").c_str()); }},
      {45, K::kSync, [](Call& c) {
         return Setting(c, "flag", [&](int v) { return Invoke(c.lib().SetMirrorImage, v); });
       }},
      {46, K::kSync, [](Call& c) {
         return InvokeArgs(c, c.lib().UpdateIDFace, c.Text("Base64_Face").c_str(), c.Text("Base64_ID").c_str());
       }},
      {48, K::kSync, [](Call& c) {
         return InvokeArgs(c, c.lib().ComparePictures, c.Path("Img1").c_str(), c.Path("Img2").c_str());
       }},
      {49, K::kSync, [](Call& c) {
         return InvokeArgs(c, c.lib().FPCompare, c.Int("MyType"), c.Text("FP1").c_str(), c.Text("FP2").c_str());
       }},
      {52, K::kSync, [](Call& call) {
         return FillWith(call, "ResolutionJon", devicelib::kListBuffer,
                         [](Call& c, char* b) { return Invoke(c.lib().GetCamera, b); });
       }},
      {53, K::kSync, [](Call& c) {
         return Setting(c, "ResolutionIndex", [&](int v) { return Invoke(c.lib().SetCamera, v); });
       }},
      {57, K::kSync, [](Call& c) {
         return Setting(c, "EditType", [&](int v) { return Invoke(c.lib().EditStartSignRMTA, v); });
       }},
      {59, K::kSync, [](Call& c) {
         return Setting(c, "mode", [&](int v) {
           return IsLinkMode(v) ? Invoke(c.lib().SetMode, v) : kErrInvalidArg;
         });
       }},
      {60, K::kSync, [](Call& c) {
         return Setting(c, "SignWidth", [&](int v) { return Invoke(c.lib().SetSignWidth, v); });
       }},
      {62, K::kSync, [](Call& c) {
         return Setting(c, "IsSnap", [&](int v) {
           Invoke(c.lib().SetSnap, v);
           return 0;  // a setting that cannot fail: the library's answer is not used
         });
       }},
      {63, K::kSync, [](Call& c) {
         return InvokeArgs(c, c.lib().SetSignImgLocation, c.Text("SignImgLocation").c_str());
       }},
      {65, K::kSync, [](Call& c) {
         return Setting(c, "SignOption", [&](int v) { return Invoke(c.lib().SetSignOption, v); });
       }},

      // ---- local commands
      {-6, K::kLocal, &local::DeleteFile},
      {15, K::kLocal, &local::FileBase64},
      {23, K::kLocal, &local::FileBase64OrEmpty},
      {34, K::kLocal, &local::StartViewer},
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
