// The device link's HID report stream: the fuzzer's bytes arrive as 1024-byte
// reports and one receive reads them: a checked or unchecked frame or a split
// reply across reports (with the flow acknowledgement every 50 reports), the
// link check's answer, or a message of the signature channel (answers
// screened by their signatures, commands checked, lengths bounded).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "devicelink/device_session.h"
#include "devicelink/marker_channel.h"
#include "devicelink/split_reply.h"
#include "fake_hid_bus.h"
#include "fuzz_input.h"

using namespace kvq;

namespace {

struct Setup {
  fuzz::FakeHidBus bus;
  DeviceSession session{&bus};
  Setup() {
    session.set_mode(0);
    session.log().Open("/dev/null");
    // Replies declared larger are refused (-10) without taking the memory,
    // which keeps the runs fast; the reading code is the same below it.
    session.set_reply_memory_limit(64u << 20);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup* setup = new Setup();
  DeviceSession& s = setup->session;
  fuzz::FuzzInput in(data, size);
  const std::uint8_t op = in.Byte() % 7;
  const bool flow = in.Byte() % 2 != 0;
  setup->bus.Clear();
  setup->bus.QueueReports(in.Rest());

  int rc = 0;
  switch (op) {
    case 0:
    case 1:
    case 2: {
      if (!s.hid().Open()) std::abort();
      if (op == 2) {
        rc = s.ReceiveSplitReply(tag::kSign, flow);
        if (rc == 0) {
          SplitReplyView v;
          (void)ParseSplitReply(s.reply(), s.reply_size(), s.reply_second_length(), &v);
        }
      } else {
        rc = s.ReceiveFrame(tag::kSign, op == 0, flow);
      }
      if (rc == 0 && s.reply_size() < kHeaderSize + s.reply_length() + kCrcSize) std::abort();
      s.hid().Close();
      break;
    }
    case 3:
      (void)s.CheckLink();
      break;
    default: {
      HidEndpoint ep(&setup->bus);
      ep.Initialise();
      if (!ep.Open()) std::abort();
      if (op == 4) {
        std::string content;
        rc = ReceiveSignatureMessage(ep, sig::kTemplateVersionAnswer, sigcmd::kPdfSubmit, 4096, &content);
        if (rc == 0 && content.size() > 4096) std::abort();
      } else if (op == 5) {
        rc = WaitForSignatureAnswer(ep, sig::kCameraStatusAnswer);
      } else {
        rc = SendSignatureMessageAcknowledged(ep, sig::kTemplateUpdate, sigcmd::kPdfSubmit,
                                              std::string(3000, 'x'), sig::kTemplateUpdateAnswer);
      }
      ep.Close();
      break;
    }
  }
  s.FreeReply();
  return 0;
}
