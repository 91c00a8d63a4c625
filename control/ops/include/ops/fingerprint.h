// The terminal's fingerprint scanner: reading a fingerprint (into a file, or
// as picture, feature and quality), comparing two fingerprints, the named
// fingerprint operation and the search of a feature among those the terminal
// holds.
//
// The asynchronous operations are AsyncOps: `prepare` checks the arguments,
// claims the exchange and sends the request on the caller's thread, `work`
// waits for the terminal's answers and calls the completion once per answer
// (a read whose terminal reports progress, "OperationStr" "doing", once for
// every answer). A cancel (tag 27) ends a worker without a completion, except
// the feature search, which reports it as code 27. Texts are GBK.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "devicelink/device_session.h"
#include "ops/async_op.h"

namespace kvq::ops {

// What the terminal is asked to say while it waits for the finger.
inline constexpr const char kFingerprintVoice[] = "请按指纹";

// DoKVQ_ReadFingerprint: every answer's picture is written to
// `file_full_name` (replacing it) and reported as (code). -1 for a time-out
// of 0 or less or an empty file name.
AsyncOp MakeReadFingerprint(std::shared_ptr<DeviceSession> session, int timeout,
                            std::string file_full_name);

// DoKVQ_ReadFingerprintEx: every answer is reported as
// (code, {"FingerFeature", "Fingerprint_Base64"}, {"FingerQuality"}); a
// missing quality reads as -1. Nothing is written to disk.
AsyncOp MakeReadFingerprintEx(std::shared_ptr<DeviceSession> session, int timeout);

// KVQ_FPCompare (synchronous): 0 when the terminal says the two match; -1 for
// an empty fingerprint; the link's code; -7 for no match or an unusable answer.
int FPCompare(DeviceSession& session, int type, std::string_view fp1, std::string_view fp2);

// DoKVQ_FPOperation: one answer, reported as (code, {text}); the text is the
// answer's payload, converted from UTF-8 when `type` is 1. `type` must be 0
// or 1, and with 0 both name and number must be given, else -1.
AsyncOp MakeFPOperation(std::shared_ptr<DeviceSession> session, int type, std::string name,
                        std::string number, int timeout);

// DoKVQ_FingerFeatureOneToNCompare: one answer, reported as
// (code, {"base64Finger", "base64_FingerFeature", "ID"}) when found
// ("passFlag" 0), else (-7). -1 for an empty feature.
AsyncOp MakeFingerFeatureOneToNCompare(std::shared_ptr<DeviceSession> session,
                                       std::string finger_feature);

}  // namespace kvq::ops
