// The terminal's face check: it looks at the customer, may read the
// customer's ID card on the way, and answers with a face record that also
// carries the card's fields and both composed card faces. Four methods share
// one request and one worker; they differ in the request's "type", whether a
// photo goes along ("face") and the fingerprint flag ("fpcompare").
//
// AsyncOps as in ops/id_card.h: one completion per answer with
// (code, {face record JSON}); "operationStr" "doing" means more answers
// follow. A cancel ends the worker without a completion. Texts are GBK.
#pragma once
#include <memory>
#include <string>

#include "devicelink/device_session.h"
#include "ops/async_op.h"

namespace kvq::ops {

// The face record, keys in this order:
//   "name" "sex" "nation" "birth" "addr" "id_num" "depart" "fpdata"
//   "base64_ID" "validityTime" "base64_Face" "passFlag"(int) "time" "score"
//   "base64_cut" "face" "finger" "sign" "xml" "faceState"(int)
//   "base64_FaceFeature" ["BackImgBase64" "FrontImgBase64"]
// Missing texts are "", missing integers -1; the two pictures both or
// neither. -7 for an answer that is no JSON object, -10 when the card front
// cannot be drawn; -7 at the start while the camera is busy.

// DoKVQ_StartFace: "type" 0, no photo.
AsyncOp MakeStartFace(std::shared_ptr<DeviceSession> session);
// DoKVQ_StartFaceWithImg: "type" 1 with the photo file's bytes (sent empty
// when the file cannot be read or is empty).
AsyncOp MakeStartFaceWithImg(std::shared_ptr<DeviceSession> session, std::string photo);
// DoKVQ_StartFaceCompare and DoKVQ_StartFaceCompareWithFinger: "type" as
// given; with "type" 2 or 3 an unreadable or empty photo gives -6 and
// nothing is sent.
AsyncOp MakeStartFaceCompare(std::shared_ptr<DeviceSession> session, std::string photo, int type,
                             int finger = 0);

}  // namespace kvq::ops
