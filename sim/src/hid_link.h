// One simulated HID terminal on the simulated bus.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "link.h"
#include "platform/hid.h"
#include "sim/marker_commands.h"

namespace kvq::sim::detail {

class HidLink : public Link, public std::enable_shared_from_this<HidLink> {
 public:
  HidLink(Core& core, int index, std::unique_ptr<plat::SimHidDevice> device);
  ~HidLink() override;

  bool Write(const std::uint8_t* data, std::size_t n, bool flow_ack) override;
  bool WriteReport(const std::uint8_t* data, std::size_t n) override;
  std::string path() const { return device_->Path(); }
  std::shared_ptr<ReportStream> OpenReportStream() override;

 protected:
  void ReaderLoop() override;
  void Unblock() override;

 private:
  using Data = std::array<std::uint8_t, 1024>;
  // A packet request that takes more than one report.
  struct Partial {
    Request request;
    TagProfile profile;
    std::vector<std::uint8_t> frame;  // bytes so far, header first
    std::vector<std::uint8_t> head;   // the first report's data
    std::size_t frame_size = 0;
    std::size_t count = 0;            // reports in all
    std::size_t index = 0;            // reports received
    std::int64_t last_ms = 0;
  };
  // A signature-channel message that takes more than one report.
  struct SignaturePartial {
    Request request;
    const SignatureCommandInfo* info = nullptr;
    std::size_t length = 0;
    std::size_t count = 0;
    std::size_t index = 0;
    std::int64_t last_ms = 0;
  };

  void OnReport(const Data& data);
  void StartFrame(const Data& data);
  void ContinueFrame(const Data& data);
  void StartSignature(const SignatureCommandInfo& info, const Data& data);
  void ContinueSignature(const Data& data);
  void DropStale();

  std::unique_ptr<plat::SimHidDevice> device_;
  std::mutex write_mu_;
  std::optional<Partial> partial_;             // reader only
  std::optional<SignaturePartial> sig_partial_;  // reader only
};

}  // namespace kvq::sim::detail
