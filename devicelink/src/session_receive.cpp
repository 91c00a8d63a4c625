// The session's receives: one bracket around the link's receive (cancel
// routing, one deadline, a failed receive dropping the link), and the
// terminal update's send.
#include "common/result_codes.h"
#include "devicelink/split_reply.h"
#include "session_internal.h"

namespace kvq {

int DeviceSession::SendUpdate(std::uint8_t t, FrameBuffer& frame, const TransferProgress& progress) {
  frame.SealBulk(t);
  return link().SendUpdate(frame, progress);
}

int DeviceSession::ReceiveTag(bool* read_failed) {
  ReceiveScope receive(*this);
  bool failed = false;
  const int t = link().ReceiveTag(&failed);
  if (read_failed != nullptr) *read_failed = failed;
  return receive.Finish(t, failed);
}

int DeviceSession::ReceiveAnswerTag(std::uint8_t expected_tag) {
  ReceiveScope receive(*this);
  bool failed = false;
  const int rc = link().ReceiveAnswerTag(expected_tag, &failed);
  return receive.Finish(rc, failed);
}

int DeviceSession::ReceiveFrame(std::uint8_t expected_tag, bool check_crc, bool acknowledge_flow) {
  ReceiveScope receive(*this);
  StartReceive();
  return receive.Done(link().ReceiveFrame(expected_tag, check_crc, acknowledge_flow));
}

int DeviceSession::ReceiveSplitReply(std::uint8_t expected_tag, bool acknowledge_flow) {
  ReceiveScope receive(*this);
  StartReceive();
  const int rc = link().ReceiveSplit(expected_tag, acknowledge_flow);
  if (rc != kOk) return receive.Done(rc);
  // Items that do not fit in N mean the terminal meant a longer reply than
  // it declared: the rest of it is still coming, and must not be read as the
  // next command's answer.
  SplitReplyView items;
  if (!ParseSplitReply(reply_.data(), reply_.size(), reply_second_length_, &items)) {
    log_.Text(logtext::kLengthError);
    FreeReply();
    return receive.Done(kErrBadData);
  }
  return receive.Done(kOk);
}

}  // namespace kvq
