// The terminal's own camera: single frames into a file or as Base64, a frame
// capture run on the terminal, a recorded video delivered into a file, and
// the start of a remote-video session.
//
// The asynchronous operations are AsyncOps (ops/async_op.h): `prepare` runs
// the link check (refused with -7 while the camera is busy, except for the
// remote video) and sends the request on the caller's thread, `work` waits for
// the one answer. A cancel (tag 27) ends a frame or recording worker without
// a completion; the remote video reports it as code 27. Texts are GBK.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "devicelink/device_session.h"
#include "ops/async_op.h"

namespace kvq::ops {

// Base64 texts of a frame capture this long or longer are not handed out.
inline constexpr std::size_t kFrameCaptureLimit = 5242880;

// Written to the transaction log when a frame request cannot be sent over
// the network link.
inline constexpr char kFrameSendFailed[] = "发送失败。。。";

// Which camera a KVQ_GetFrame file name asks for, and the file it names.
// Over the network link the first character is the camera's digit and the
// rest the file; over USB the camera is 0 and the whole text the file.
struct FrameTarget {
  int index = 0;
  std::string file;
};
FrameTarget SplitFrameFileName(bool network, std::string_view file_name);

// KVQ_GetFrame (`extended` false) and KVQ_GetFrameEx (true): the frame
// replaces the file the name gives, reported as (code); -6 when the file
// cannot be created. -1 for an empty name.
AsyncOp MakeGetFrame(std::shared_ptr<DeviceSession> session, std::string file_name,
                     bool extended);

// DoKVQ_GetFrameWithIndex: the frame of camera `index`, reported as
// (code, {Base64 of the frame}).
AsyncOp MakeGetFrameWithIndex(std::shared_ptr<DeviceSession> session, int index);
// DoKVQ_GetLiveFrame: the live frame, reported as (code, {Base64}).
AsyncOp MakeGetLiveFrame(std::shared_ptr<DeviceSession> session);

// KVQ_StartGetFrame (synchronous): starts the frame capture on the terminal;
// the link check's code, -7 while the camera is busy, or the send's code.
int StartGetFrame(DeviceSession& session);
// KVQ_StopGetFrame (synchronous): ends the capture; *base64 = the captured
// data in Base64, empty unless 0 is returned. The link check's code (a
// terminal that reports itself busy, as it does while capturing, is
// answered anyway), the exchange's code, or -10 for a text of
// kFrameCaptureLimit characters or more.
int StopGetFrame(DeviceSession& session, std::string* base64);

// DoKVQ_StartVideoRec: the recorded video replaces `file_name`, reported as
// (code, {"endTime"}) ("" when the answer has none). -1 for an empty name;
// the event's -6 when the file cannot be created, -7 for answer JSON that
// does not parse, -10 for an answer whose lengths do not fit its payload.
AsyncOp MakeStartVideoRec(std::shared_ptr<DeviceSession> session, std::string file_name);

// DoKVQ_StartRemoteVideo: reported as (code, {"bank", "bank_branch"}), both
// converted from the terminal's UTF-8.
AsyncOp MakeStartRemoteVideo(std::shared_ptr<DeviceSession> session);

// KVQ_SetIsAutoCut: the automatic cut flag the frame requests carry. 0.
int SetIsAutoCut(DeviceSession& session, int is_auto_cut);

// The remote-video answer (JSON bytes in UTF-8); nullopt when it is no JSON
// object. Texts converted to GBK.
struct RemoteVideoAnswer {
  std::string bank;
  std::string bank_branch;
};
std::optional<RemoteVideoAnswer> ParseRemoteVideoAnswer(std::string_view payload);

}  // namespace kvq::ops
