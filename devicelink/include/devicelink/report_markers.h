// The ten-byte report signatures of the terminal's signature-command channel,
// fixed by its firmware. A signature occupies data bytes 0-4 (head) and
// 1019-1023 (tail) of a 1024-byte report; the PC and the terminal simulator
// both take every value from here.
//
// Roles and the reports that carry them:
//   direct commands (PDF submit, line width, camera resolution/brightness/
//     rotation/single frame) - command and answer carry kDirectCommand;
//   camera control - eight command signatures; the terminal answers with one of
//     four answer signatures (status, channel 0 frames, channel 1 frames,
//     recorded video);
//   template version and template update, each with its own answer; the ID
//     picture upload travels with the template-update signatures;
//   kTerminalNotice - a report the terminal sends on its own, never a reply;
//   kStopAnswer - the terminal stops whatever is waiting for it.
// While a packet reply is awaited, ReadReport drops the answers of the camera
// channel, the direct-command signature and kTerminalNotice, and turns
// kStopAnswer into -9.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace kvq {

struct ReportSignature {
  std::array<std::uint8_t, 5> head;  // data bytes 0-4
  std::array<std::uint8_t, 5> tail;  // data bytes 1019-1023
  bool operator==(const ReportSignature&) const = default;
};

inline constexpr std::size_t kSignatureTailOffset = 1019;

namespace sig {

// Head A5 5A C3 3C r, tail 3C C3 5A A5 r: the role byte r tells them apart.
constexpr ReportSignature Make(std::uint8_t role) {
  return {{0xA5, 0x5A, 0xC3, 0x3C, role}, {0x3C, 0xC3, 0x5A, 0xA5, role}};
}

inline constexpr ReportSignature kDirectCommand = Make(0x01);

inline constexpr ReportSignature kCameraStatusQuery = Make(0x10);
inline constexpr ReportSignature kCameraStatusAnswer = Make(0x11);
inline constexpr ReportSignature kCameraStartChannel0 = Make(0x12);
inline constexpr ReportSignature kCameraChannel0Answer = Make(0x13);
inline constexpr ReportSignature kCameraStartChannel1 = Make(0x14);
inline constexpr ReportSignature kCameraChannel1Answer = Make(0x15);
inline constexpr ReportSignature kCameraStopChannel0 = Make(0x16);
inline constexpr ReportSignature kCameraStopChannel1 = Make(0x17);
inline constexpr ReportSignature kCameraStartRecord = Make(0x18);
inline constexpr ReportSignature kCameraStopRecord = Make(0x19);  // stop and fetch the video
inline constexpr ReportSignature kCameraVideoAnswer = Make(0x1A);
inline constexpr ReportSignature kCameraForceStopRecord = Make(0x1B);

inline constexpr ReportSignature kTemplateVersion = Make(0x20);
inline constexpr ReportSignature kTemplateVersionAnswer = Make(0x21);
inline constexpr ReportSignature kTemplateUpdate = Make(0x22);
inline constexpr ReportSignature kTemplateUpdateAnswer = Make(0x23);
// The ID picture upload (inner tag 0x41) uses the template-update signatures.
inline constexpr ReportSignature kIdPictureUpload = kTemplateUpdate;
inline constexpr ReportSignature kIdPictureUploadAnswer = kTemplateUpdateAnswer;

inline constexpr ReportSignature kTerminalNotice = Make(0x30);
inline constexpr ReportSignature kStopAnswer = Make(0x7F);

// The six signatures ReadReport drops from the packet stream.
inline constexpr std::array<ReportSignature, 6> kScreened = {
    kCameraStatusAnswer, kCameraChannel0Answer, kCameraChannel1Answer,
    kCameraVideoAnswer,  kDirectCommand,        kTerminalNotice};

}  // namespace sig

// Inner command bytes (data byte 5) of the channel.
namespace sigcmd {
inline constexpr std::uint8_t kPdfSubmit = 0x24;        // '$'
inline constexpr std::uint8_t kLineWidth = 0x43;        // 'C'
inline constexpr std::uint8_t kGetResolutions = 0x2D;   // '-'
inline constexpr std::uint8_t kSetResolution = 0x2E;    // '.'
inline constexpr std::uint8_t kBrightness = 0x34;       // '4'
inline constexpr std::uint8_t kRotateCamera = 0x35;     // '5'
inline constexpr std::uint8_t kSingleFrame = 0x44;      // 'D'
inline constexpr std::uint8_t kTemplateVersion = 0x3E;  // '>'
inline constexpr std::uint8_t kTemplateUpdate = 0x3F;   // '?'
inline constexpr std::uint8_t kIdPictureUpload = 0x41;  // 'A'
}  // namespace sigcmd

// Five bytes that open the content of a frame message (one JPEG or video file
// sent by the camera channel), followed by the file's 32-bit LE length.
inline constexpr std::array<std::uint8_t, 5> kFrameMarker = {0x4B, 0x46, 0x52, 0x4D, 0x21};

// Does the 1024-byte report `data` carry `s` in its signature positions?
bool HasSignature(const std::uint8_t* data, const ReportSignature& s);
// Writes `s` into the signature positions of `data`.
void PutSignature(std::uint8_t* data, const ReportSignature& s);
// Is `data` one of the answers ReadReport drops?
bool IsScreenedAnswer(const std::uint8_t* data);

}  // namespace kvq
