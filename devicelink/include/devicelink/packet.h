// DevicePacket: the framed messages of the device link, shared by the PC side
// and the terminal simulator.
//   checked frame: tag(1) L(4, LE) payload(L) CRC(2, low byte first)
//   bulk frame:    tag(1) L(4, LE) payload(L)
//   bare tag:      tag(1)
//   split reply:   tag(1) N(4) tag2(1) M(4) then N-5 bytes (split_reply.h)
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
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
// Special reply tags: they replace the expected tag and, over TCP, stand alone.
inline constexpr std::uint8_t kError = 0xF9;
inline constexpr std::uint8_t kRefused = 0xFE;
inline constexpr std::uint8_t kStop = 0xF7;
}  // namespace tag

inline constexpr std::size_t kHeaderSize = 5;   // tag + 32-bit length
inline constexpr std::size_t kCrcSize = 2;
inline constexpr std::size_t kHidDataSize = 1024;          // data bytes of one report
inline constexpr std::size_t kHidMaxShortPayload = 1017;   // 1024 - 7
inline constexpr std::size_t kHidReportPayload = 1019;     // 1024 - 5

// Largest payload a reply may declare: over TCP below 0x40000000, over USB HID
// up to 0x3E7FFFFF (one byte short of 1000 MiB).
inline constexpr std::uint32_t kTcpMaxReplyLength = 0x3FFFFFFF;
inline constexpr std::uint32_t kHidMaxReplyLength = 0x3E7FFFFF;

// Flow acknowledgement the PC writes after every 50 reports of a long reply.
inline constexpr std::size_t kFlowAckInterval = 50;
inline constexpr std::uint8_t kFlowAck[3] = {0x44, 0x01, 0x07};

void PutLe32(std::uint8_t* at, std::uint32_t v);
std::uint32_t GetLe32(const std::uint8_t* at);

// Result of a special reply tag (error, refusal, stop, cancel) standing in for
// the expected one: -7, -2, -9 or 27; 0 for any other tag.
int SpecialTagResult(std::uint8_t tag);

// One outgoing frame, allocated once with room for the header before the
// payload and the 2 CRC bytes behind it, so that multi-MB payloads are written
// in place and never copied again. The same buffer can be sent checked or bulk.
class FrameBuffer {
 public:
  FrameBuffer() = default;
  // Room for `payload_size` bytes (zeroed). `with_crc` chooses what Seal()
  // produces. Throws std::bad_alloc like any container.
  FrameBuffer(std::size_t payload_size, bool with_crc);
  static FrameBuffer FromPayload(std::string_view payload, bool with_crc);
  // Non-throwing (re)allocation; false when the memory cannot be had.
  bool Reset(std::size_t payload_size, bool with_crc) noexcept;

  std::uint8_t* payload() { return bytes_.data() + kHeaderSize; }
  const std::uint8_t* payload() const { return bytes_.data() + kHeaderSize; }
  std::size_t payload_size() const { return payload_size_; }
  bool with_crc() const { return with_crc_; }

  // Fills tag and length and, for a checked frame, the CRC. Seal() uses the
  // form chosen at construction.
  void Seal(std::uint8_t tag) { with_crc_ ? SealChecked(tag) : SealBulk(tag); }
  void SealChecked(std::uint8_t tag);
  void SealBulk(std::uint8_t tag);
  // The frame as last sealed: L + 7 bytes checked, L + 5 bulk.
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return sealed_size_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t payload_size_ = 0;
  std::size_t sealed_size_ = 0;
  bool with_crc_ = false;
};

// The receive buffer of a session: one reply as it arrived, followed by two
// bytes that are always zero after a receive, so a text payload is
// NUL-terminated. Move-only. A buffer that is reused for a reply of similar
// size keeps its memory, so a stream of large replies (frames, video) does
// not fault in fresh pages for every one.
class ReplyBuffer {
 public:
  ReplyBuffer() = default;
  ~ReplyBuffer() { std::free(data_); }
  ReplyBuffer(ReplyBuffer&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)),
        size_(std::exchange(o.size_, 0)),
        capacity_(std::exchange(o.capacity_, 0)) {}
  ReplyBuffer& operator=(ReplyBuffer&& o) noexcept {
    if (this != &o) {
      std::free(data_);
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      capacity_ = std::exchange(o.capacity_, 0);
    }
    return *this;
  }
  ReplyBuffer(const ReplyBuffer&) = delete;
  ReplyBuffer& operator=(const ReplyBuffer&) = delete;

  // `n` zeroed bytes. False (and empty) when the memory cannot be had.
  bool Allocate(std::size_t n) noexcept;
  // `n` bytes whose contents are unspecified: for a receive that writes every
  // byte. Keeps the memory when it fits n without wasting more than half.
  bool Resize(std::size_t n) noexcept;
  // Empties the buffer but keeps its memory for the next Resize().
  void Discard() noexcept { size_ = 0; }
  void Clear() noexcept;

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t& operator[](std::size_t i) { return data_[i]; }
  std::uint8_t operator[](std::size_t i) const { return data_[i]; }
  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }
  // A copy for callers that want a vector.
  operator std::vector<std::uint8_t>() const { return {begin(), end()}; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Whole encoded frames, for the simulator and tests.
std::vector<std::uint8_t> EncodeCheckedFrame(std::uint8_t tag, std::string_view payload);
std::vector<std::uint8_t> EncodeBulkFrame(std::uint8_t tag, std::string_view payload);

}  // namespace kvq
