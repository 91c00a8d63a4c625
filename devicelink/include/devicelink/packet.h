// DevicePacket: the framed messages of the device link, shared by the PC side
// and the terminal simulator.
//   checked frame: tag(1) L(4, LE) payload(L) CRC(2, low byte first)
//   bulk frame:    tag(1) L(4, LE) payload(L)
//   bare tag:      tag(1)
//   split reply:   tag(1) N(4) tag2(1) M(4) then N-5 bytes
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kvq {

namespace tag {
inline constexpr std::uint8_t kLinkCheck = 0x01;
inline constexpr std::uint8_t kUpdate = 0x0A;
inline constexpr std::uint8_t kTellerInfo = 0x0B;
inline constexpr std::uint8_t kInfo = 0x0C;
inline constexpr std::uint8_t kFileUpload = 0x0D;
inline constexpr std::uint8_t kFileDelete = 0x0E;
inline constexpr std::uint8_t kFileList = 0x0F;
inline constexpr std::uint8_t kSign = 0x10;
inline constexpr std::uint8_t kShowTip = 0x11;
inline constexpr std::uint8_t kCallNumber = 0x12;
inline constexpr std::uint8_t kEvaluator = 0x14;
inline constexpr std::uint8_t kFace = 0x15;
inline constexpr std::uint8_t kVolume = 0x16;
inline constexpr std::uint8_t kBrightness = 0x17;
inline constexpr std::uint8_t kPaymentInfo = 0x18;
inline constexpr std::uint8_t kReadId = 0x1A;
inline constexpr std::uint8_t kCancel = 0x1B;
inline constexpr std::uint8_t kSignName = 0x1C;
inline constexpr std::uint8_t kKeyboard = 0x1D;
inline constexpr std::uint8_t kFingerprint = 0x1E;
inline constexpr std::uint8_t kPdfConfirm = 0x24;
inline constexpr std::uint8_t kVideoRec = 0x26;
inline constexpr std::uint8_t kGetFrame = 0x27;
inline constexpr std::uint8_t kFrameWithIdInfo = 0x28;
inline constexpr std::uint8_t kFpOperation = 0x2A;
inline constexpr std::uint8_t kRemoteVideo = 0x2B;
inline constexpr std::uint8_t kFaceWithVideo = 0x2F;
inline constexpr std::uint8_t kImageCompare = 0x30;
inline constexpr std::uint8_t kFpCompare = 0x31;
inline constexpr std::uint8_t kStartGetFrame = 0x32;
inline constexpr std::uint8_t kStopGetFrame = 0x33;
inline constexpr std::uint8_t kStartIdCapture = 0x3C;
inline constexpr std::uint8_t kStopIdCapture = 0x3D;
inline constexpr std::uint8_t kKeyWordTemplateSign = 0x40;
inline constexpr std::uint8_t kUpdateEx = 0x42;
inline constexpr std::uint8_t kFrameWithFeature = 0x45;
inline constexpr std::uint8_t kVbloBeforeCalling = 0x47;
inline constexpr std::uint8_t kVbloAfterCalling = 0x48;
inline constexpr std::uint8_t kVbloStartEvaluate = 0x49;
inline constexpr std::uint8_t kVbloBusinessProcessing = 0x4D;
inline constexpr std::uint8_t kVbloSuspendService = 0x4E;
// Special reply tags.
inline constexpr std::uint8_t kError = 0xF9;
inline constexpr std::uint8_t kRefused = 0xFE;
inline constexpr std::uint8_t kStop = 0xF7;
}  // namespace tag

inline constexpr std::size_t kHeaderSize = 5;   // tag + 32-bit length
inline constexpr std::size_t kCrcSize = 2;
inline constexpr std::size_t kHidDataSize = 1024;          // data bytes of one report
inline constexpr std::size_t kHidMaxShortPayload = 1017;   // 1024 - 7
inline constexpr std::size_t kHidReportPayload = 1019;     // 1024 - 5

void PutLe32(std::uint8_t* at, std::uint32_t v);
std::uint32_t GetLe32(const std::uint8_t* at);

// One outgoing frame, allocated once with room for the header before the
// payload and, for checked frames, the CRC behind it, so that multi-MB
// payloads are written in place and never copied again.
class FrameBuffer {
 public:
  FrameBuffer() = default;
  // Room for `payload_size` bytes (zeroed); `with_crc` reserves the 2 CRC bytes.
  FrameBuffer(std::size_t payload_size, bool with_crc);
  static FrameBuffer FromPayload(std::string_view payload, bool with_crc);

  std::uint8_t* payload() { return bytes_.data() + kHeaderSize; }
  const std::uint8_t* payload() const { return bytes_.data() + kHeaderSize; }
  std::size_t payload_size() const { return payload_size_; }
  bool with_crc() const { return with_crc_; }

  // Fills tag, length and (when reserved) the CRC. Returns the whole frame.
  void Seal(std::uint8_t tag);
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t payload_size_ = 0;
  bool with_crc_ = false;
};

// Whole encoded frames, for the simulator and tests.
std::vector<std::uint8_t> EncodeCheckedFrame(std::uint8_t tag, std::string_view payload);
std::vector<std::uint8_t> EncodeBulkFrame(std::uint8_t tag, std::string_view payload);
// (The split-reply encoder for the simulator lives here too; see packet.cpp.)

}  // namespace kvq
