// The operations that need the terminal's USB side, through the control's
// methods, a row per method. Two groups: the camera and video functions run
// their whole exchange on the HID link whatever the mode; the others only
// need the USB device present and then talk over the mode's link. In mode 1
// without a USB terminal every one fails as a USB operation does when the
// device cannot be opened (-3; the face check with video, whose write fails,
// -4) and the TCP side sees none of their requests. With the USB side
// attached each method gives its usual result, the same as in mode 0, and its
// request reaches one side only: the USB side for a camera function, the TCP
// side for the others.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/base64.h"
#include "common/result_codes.h"
#include "control/interface_table.h"
#include "control/kvq_ctrl.h"
#include "devicelink/packet.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "sim/signed_pdf.h"
#include "test_support/temp_dir.h"
#include "test_support/wait.h"
#include "usb_only_support.h"

namespace kvq::usbonly {
namespace {

// Files the methods' arguments name, fresh for every test.
struct Files {
  explicit Files(const testsupport::TempDir& dir)
      : png(dir.File("photo.png")),
        pdf(dir.File("form.pdf")),
        video(dir.File("video.mp4")),
        recording(dir.File("recording.avi")) {
    EXPECT_TRUE(WriteFile(png, sim::signing::SnapshotPng(64, 48)));
    EXPECT_TRUE(WriteFile(pdf, sim::signing::SimpleDocumentPdf("Form", {"Name: Zhang San"})));
  }
  std::string png, pdf, video, recording;
};

using Args = std::vector<Variant>;
Variant T(std::string s) { return Variant(std::move(s)); }
Variant L(std::int32_t n) { return Variant(n); }
// The automation boundary takes UTF-8; the literals here are GBK.
Variant Gbk(const char* gbk) { return Variant(plat::GbkToUtf8(gbk)); }

// The face the simulated terminal holds (its feature format: a marker and
// eight bytes of a capture).
std::string CustomersFaceFeature() {
  return util::Base64Encode(std::string("KVQFACE1") + std::string(8, '\0'));
}

// A template holding both keywords the control signs at.
Variant Template() {
  return Gbk(R"({"title":"知情同意书","items":["监护人（本人）签名","接种单位名称（印章）"]})");
}

Args DisplayCard(const Files& f, bool with_number) {
  Args a{T(f.png), T(f.png)};
  if (with_number) a.push_back(T("A018"));
  for (Variant v : {T("Wang Wu"), T("P-7"), T("3"), T("Household")}) a.push_back(v);
  a.push_back(L(98));
  a.push_back(T("Serving the people"));
  return a;
}

enum class Returns { kCode, kText };

// Which link a method's request takes once the USB device is open.
enum class Group {
  kHidLink,   // a camera or video function: the HID link, whatever the mode
  kModeLink,  // the USB device must be present; the request takes the mode's link
};
constexpr auto A = Group::kHidLink;
constexpr auto B = Group::kModeLink;

struct Case {
  const char* method;
  Group group;
  std::uint8_t tag;  // the method's request
  Args (*args)(const Files&);
  // Over USB: the return value (a text method returns a non-empty text) and,
  // for an asynchronous method, the code of its first event.
  std::int32_t usual;
  std::optional<int> event;
  // In mode 1 without a USB terminal (a text method returns an empty text).
  std::int32_t without_usb = kErrUnreachable;
  Returns returns = Returns::kCode;
  // Network mode leaves the link it writes on closed, so there it fails as
  // without a USB terminal, attached or not, and nothing reaches either side.
  bool fails_in_network_mode = false;
};

const Case kCases[] = {
    // The camera and video functions.
    {"DoKVQ_StartVideoRec", A, tag::kVideoRec, [](const Files& f) { return Args{T(f.recording)}; },
     0, 0},
    {"DoKVQ_GetFrameWithIDInfo", A, tag::kFrameWithIdInfo, [](const Files&) { return Args{}; }, 0,
     0},
    {"DoKVQ_StartRemoteVideo", A, tag::kRemoteVideo, [](const Files&) { return Args{}; }, 0, 0},
    // Its request is written on the HID link alone, which network mode leaves
    // closed: there the write fails.
    {"DoKVQ_StartFaceWithVideo", A, tag::kFaceWithVideo,
     [](const Files& f) { return Args{T(f.video)}; }, 0, 0, kErrSend, Returns::kCode, true},
    {"KVQ_StartGetFrame", A, tag::kStartGetFrame, [](const Files&) { return Args{}; }, 0,
     std::nullopt},
    {"KVQ_StopGetFrame", A, tag::kStopGetFrame, [](const Files&) { return Args{}; }, 0,
     std::nullopt, 0, Returns::kText},
    {"KVQ_StartIDCapture", A, tag::kStartIdCapture, [](const Files&) { return Args{}; }, 0,
     std::nullopt},
    {"KVQ_StopIDCapture", A, tag::kStopIdCapture, [](const Files&) { return Args{}; }, 0,
     std::nullopt, 0, Returns::kText},
    {"DoKVQ_GetFrameWithFeature", A, tag::kFrameWithFeature, [](const Files&) { return Args{}; },
     0, 0},
    // The operations that need the USB device present.
    {"DoKVQ_ImageCompare", B, tag::kImageCompare,
     [](const Files& f) { return Args{T(f.png), T(f.png)}; }, 0, std::nullopt},
    {"DoKVQ_FaceFeatureOneToNCompare", B, tag::kImageCompare,
     [](const Files&) { return Args{T(CustomersFaceFeature())}; }, 0, 0},
    // A feature of no registered finger: the search answers "not found".
    {"DoKVQ_FingerFeatureOneToNCompare", B, tag::kImageCompare,
     [](const Files&) { return Args{T("QUJD")}; }, 0, kErrProtocol},
    {"KVQ_FPCompare", B, tag::kFpCompare,
     [](const Files&) { return Args{L(0), T("QUJD"), T("QUJD")}; }, 0, std::nullopt},
    {"DoKVQ_FPOperation", B, tag::kFpOperation,
     [](const Files&) { return Args{L(0), T("Zhang"), T("001"), L(30)}; }, 0, 0},
    {"DoKVQ_KeyWordTemplateSign", B, tag::kKeyWordTemplateSign,
     [](const Files&) {
       return Args{Template(), T(util::Base64Encode(sim::signing::SnapshotPng(120, 60))), L(30)};
     },
     0, 0},
    // The first event is the first intermediate result (code 1).
    {"DoRMTA_StartSign", B, tag::kSign,
     [](const Files& f) {
       return Args{T(f.pdf), L(1), T("1,1,9,9"), L(1), L(0), L(30)};
     },
     0, 1},
    {"DoKVQ_StartFormInfo", B, tag::kInfo,
     [](const Files&) { return Args{T("<input name=\"tel\">"), L(30)}; }, 0, 0},
    {"VBLO_BeforeCalling", B, tag::kVbloBeforeCalling,
     [](const Files& f) { return DisplayCard(f, false); }, 0, std::nullopt},
    {"VBLO_AfterCalling", B, tag::kVbloAfterCalling,
     [](const Files& f) { return DisplayCard(f, true); }, 0, std::nullopt},
    {"VBLO_BusinessProcessing", B, tag::kVbloBusinessProcessing,
     [](const Files& f) { return DisplayCard(f, true); }, 0, std::nullopt},
    {"VBLO_SuspendService", B, tag::kVbloSuspendService,
     [](const Files& f) { return DisplayCard(f, false); }, 0, std::nullopt},
    {"DoVBLO_StartEvaluate", B, tag::kVbloStartEvaluate,
     [](const Files& f) {
       return Args{T(f.png), L(30), T("A018"), T("Wang Wu"), T("P-7"), T("3"), T("Household"),
                   L(98), T("Serving the people")};
     },
     0, 0},
};

// The link waits of the fixture's control: a request that goes astray ends
// the test in seconds, not after the minutes a customer may take.
constexpr LinkTimings kShortWaits{5000, 10000, 10000};

class UsbOnlyMethodTest : public testing::TestWithParam<std::tuple<Terminal, std::size_t>> {
 protected:
  UsbOnlyMethodTest() : sides_(std::get<0>(GetParam())), files_(dir_) {
    const std::string module = dir_.File("module") + "/";
    std::filesystem::create_directories(module);
    sides_.WriteConfig(module + "config.ini");
    setenv("KVQ_MODULE_DIR", module.c_str(), 1);
    ctrl_ = std::make_unique<CKVQCtrl>();
    ctrl_->session()->set_timings(kShortWaits);
    ctrl_->SetEventSink([this](int dispid, const std::vector<Variant>& args) {
      std::lock_guard<std::mutex> lock(m_);
      events_.push_back({dispid, args});
    });
  }
  ~UsbOnlyMethodTest() override { ctrl_.reset(); }

  const Case& Row() const { return kCases[std::get<1>(GetParam())]; }

  // The code of the first event `method` fires, pumping the host's messages
  // (nullopt when none came in time).
  std::optional<int> FirstEventCode(const char* method) {
    const EventInfo* event = FindEvent(FindMethod(method)->event);
    std::optional<int> code;
    testsupport::WaitUntil([&] {
      plat::PumpMessages(20);
      std::lock_guard<std::mutex> lock(m_);
      for (const auto& [dispid, args] : events_) {
        if (dispid != event->dispid || args.empty()) continue;
        const auto* c = std::get_if<std::int32_t>(&args.front());
        code = c ? *c : -100;
        return true;
      }
      return false;
    });
    return code;
  }

  void ExpectResult(const Variant& got, bool usb) {
    const Case& c = Row();
    if (c.returns == Returns::kText) {
      const auto* text = std::get_if<std::string>(&got);
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(text->empty(), !usb) << text->substr(0, 80);
      return;
    }
    EXPECT_EQ(got, Variant(usb ? c.usual : c.without_usb));
  }

  testsupport::TempDir dir_;
  TerminalSides sides_;
  Files files_;
  std::unique_ptr<CKVQCtrl> ctrl_;

 private:
  std::mutex m_;
  std::vector<std::pair<int, std::vector<Variant>>> events_;
};

TEST_P(UsbOnlyMethodTest, RequestTakesItsGroupsLinkOnly) {
  const Case& c = Row();
  const InvokeResult r = ctrl_->Invoke(c.method, c.args(files_));
  ASSERT_EQ(r.status, disp::kOk);
  sim::TerminalSimulator* usb = sides_.usb();
  if (usb == nullptr) {
    ExpectResult(r.value, false);
    EXPECT_EQ(sides_.TcpRequests(c.tag), 0u) << "the TCP side got tag " << int{c.tag};
    EXPECT_FALSE(sides_.TcpRefusedSomething());
    return;
  }
  if (c.fails_in_network_mode && sides_.mode() == kModeTcp) {
    ExpectResult(r.value, false);
    EXPECT_FALSE(usb->WaitForRequest(c.tag, 500)) << "the USB side got tag " << int{c.tag};
    EXPECT_EQ(sides_.TcpRequests(c.tag), 0u) << "the TCP side got tag " << int{c.tag};
    return;
  }
  ExpectResult(r.value, true);
  if (c.event) {
    EXPECT_EQ(FirstEventCode(c.method), c.event);
  }
  const bool over_usb = c.group == Group::kHidLink || sides_.mode() == 0;
  sim::TerminalSimulator& there = over_usb ? *usb : sides_.tcp();
  sim::TerminalSimulator& elsewhere = over_usb ? sides_.tcp() : *usb;
  const char* side = over_usb ? "USB" : "TCP";
  EXPECT_TRUE(there.WaitForRequest(c.tag, 2000)) << "the " << side << " side got no tag "
                                                 << int{c.tag};
  EXPECT_EQ(elsewhere.RequestCount(c.tag), 0u)
      << "tag " << int{c.tag} << " went past the " << side << " side";
  EXPECT_FALSE(sides_.TcpRefusedSomething());
}

std::vector<std::size_t> AllRows() {
  std::vector<std::size_t> rows(std::size(kCases));
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
  return rows;
}

std::string RowName(const testing::TestParamInfo<UsbOnlyMethodTest::ParamType>& info) {
  const Case& c = kCases[std::get<1>(info.param)];
  return std::string(TerminalName(std::get<0>(info.param))) + "_" +
         (c.group == Group::kHidLink ? "HidLink_" : "ModeLink_") + c.method;
}

INSTANTIATE_TEST_SUITE_P(ModeOne, UsbOnlyMethodTest,
                         testing::Combine(testing::Values(Terminal::kTcpOnly, Terminal::kTcpAndUsb),
                                          testing::ValuesIn(AllRows())),
                         RowName);
// Mode 0 as it always was; it also shows that the usual results expected
// above are what the USB side gives.
INSTANTIATE_TEST_SUITE_P(ModeZero, UsbOnlyMethodTest,
                         testing::Combine(testing::Values(Terminal::kUsbMode),
                                          testing::ValuesIn(AllRows())),
                         RowName);

}  // namespace
}  // namespace kvq::usbonly
