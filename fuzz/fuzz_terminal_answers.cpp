// The terminal's answers as the operations read them, for the readers that
// have no target of their own: fingerprints (pictures, features, one-to-N),
// keyed text, evaluations, the service hall, faces (compare, one-to-N,
// video), ID card reads, the file list, the template version and the
// document camera's status. The terminal answers the link check, then every
// report it sends is the fuzzer's (1024 data bytes each); a selector byte
// picks the operation, which runs on this thread as its worker would. The
// operation ends whatever arrives and writes its files only under TMPDIR.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "devicelink/device_session.h"
#include "devicelink/packet.h"
#include "fake_hid_bus.h"
#include "fuzz_input.h"
#include "ops/async_op.h"
#include "ops/document_camera.h"
#include "ops/face_check.h"
#include "ops/face_compare.h"
#include "ops/file_transfer.h"
#include "ops/fingerprint.h"
#include "ops/id_card.h"
#include "ops/interaction.h"

using namespace kvq;

namespace {

constexpr char kLinkAnswer[] =
    R"({"deviceSerial": "S1", "versionNbr": "1.0", "model": "M", "produce": "P", "IsBusiness": false})";

std::string Scratch(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
}

struct Setup {
  fuzz::FakeHidBus bus;
  std::shared_ptr<DeviceSession> session = std::make_shared<DeviceSession>(&bus);
  std::string link_answer;
  Setup() {
    session->set_mode(0);
    session->log().Open("/dev/null");
    session->set_reply_memory_limit(64u << 20);
    const std::vector<std::uint8_t> frame = EncodeCheckedFrame(tag::kLinkCheck, kLinkAnswer);
    link_answer.assign(frame.begin(), frame.end());
  }
};

// Runs the operation as RunAsyncOp's worker would, on this thread.
void Run(AsyncOp op) {
  ExchangeToken exchange;
  if (op.prepare && op.prepare(exchange) != 0) return;
  if (op.work) op.work(exchange, [](int, ResultTexts) {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup* setup = new Setup();
  const std::shared_ptr<DeviceSession>& s = setup->session;
  fuzz::FuzzInput in(data, size);
  const std::uint8_t op = in.Byte();
  setup->bus.Clear();
  setup->bus.QueueReports(setup->link_answer);
  setup->bus.QueueReports(in.Rest());

  switch (op % 13) {
    case 0: Run(ops::MakeReadFingerprintEx(s, 1)); break;
    case 1: Run(ops::MakeReadFingerprint(s, 1, Scratch("finger.png"))); break;
    case 2: Run(ops::MakeFingerFeatureOneToNCompare(s, "QUJD")); break;
    case 3: Run(ops::MakeFPOperation(s, op / 13 % 3, "name", "001", 1)); break;
    case 4: Run(ops::MakeStartKeyboard(s, 1, op / 13 % 3)); break;
    case 5: Run(ops::MakeStartFormInfo(s, R"({"a":"b"})", 1)); break;
    case 6: Run(ops::MakeHallEvaluate(s, 1, ops::CounterCard{})); break;
    case 7: Run(ops::MakeFaceFeatureOneToNCompare(s, "QUJD")); break;
    case 8: Run(ops::MakeStartFaceWithVideo(s, Scratch("face.mp4"))); break;
    case 9: Run(ops::MakeReadId(s, static_cast<ops::IdRead>(op / 13 % 3))); break;
    case 10: (void)ops::GetFileList(*s); break;
    case 11: {
      std::string version;
      (void)ops::GetTemplateVer(*s, &version);
      break;
    }
    default: {
      ops::CameraStatus status;
      (void)ops::QueryCameraStatus(*s, &status);
      break;
    }
  }
  s->FreeReply();
  return 0;
}
