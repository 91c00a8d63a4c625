// The terminal's card reader: the resident ID card read as one record with
// both card faces composed as pictures (also the card UID of a contactless
// card), the reduced record of a read with the camera, the ID capture, and
// the upload of a face picture and an ID picture to the terminal.
//
// The asynchronous reads are AsyncOps: `prepare` claims the exchange and
// sends the request on the caller's thread, `work` waits for the terminal's
// answers and calls the completion once per answer with (code, {record JSON})
// ({} unless the code is 0). A cancel (tag 27) ends a worker without a
// completion. Texts are GBK.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "devicelink/device_session.h"
#include "ops/async_op.h"

namespace kvq::ops {

// The three reads share one request and one worker; the terminal tells them
// apart by the request's "type" and "CardType".
enum class IdRead {
  kIdCard,    // DoKVQ_ReadID
  kIdCardEx,  // DoKVQ_ReadIDEx
  kCardUid,   // DoKVQ_ReadCardUID
};

// Every answer whose "OperationStr" is not "success" gives the record
//   "name" "sex" "nation" "birth" "addr" "id_num" "depart" "fpdata"
//   "base64_ID" "validityTime" "cardUID" ["BackImgBase64" "FrontImgBase64"]
// (the two pictures both or neither); "doing" means more answers follow and
// the link stays with the read until the last. "success" ends the read
// without a completion. -7 for an answer that is no JSON object, -10 when the
// card front cannot be drawn.
AsyncOp MakeReadId(std::shared_ptr<DeviceSession> session, IdRead which);

// DoKVQ_GetFrameWithIDInfo: one answer, reported as {"name","id_num",
// "base64_ID"}; -7 when one of them is missing or while the camera is busy.
// The request goes over the link the answer is read from.
AsyncOp MakeGetFrameWithIdInfo(std::shared_ptr<DeviceSession> session);

// The capture record is handed back only while shorter than this.
inline constexpr std::size_t kCaptureRecordLimit = 5242880;

// KVQ_StartIDCapture (synchronous, USB HID): 0 when the terminal took the
// start; -7 while the camera is busy or for another answer; -3 on the
// network link (the capture works only over USB HID); the link's code.
int StartIdCapture(DeviceSession& session);

// KVQ_StopIDCapture (synchronous, USB HID): *record = {"Base64_Face",
// "Base64_ID"} as the terminal captured them, "" on any failure. 0; -3 on the
// network link; -7 for an answer that is no JSON object; -10 for a record of
// kCaptureRecordLimit bytes or more; the link's code. A terminal that reports
// itself busy (with the capture) is asked all the same.
int StopIdCapture(DeviceSession& session, std::string* record);

// KVQ_UpdateIDFace (synchronous, USB HID signature-command channel): both
// pictures are Base64 of JPEGs; one wider than 640 pixels is sent resampled
// to 640 wide (nearest pixel) at JPEG quality 50, others as given. -1 for an
// empty argument or a picture that is no JPEG; otherwise the transfer's code.
int UpdateIdFace(DeviceSession& session, std::string_view face_base64,
                 std::string_view id_base64);

}  // namespace kvq::ops
