// Content put in front of the customer with a short answer collected: an
// information text or picture until the customer confirms, a form, a
// keyboard, the evaluator on the teller's card, and the service-hall cards of
// the customer edition with their own evaluation.
//
// The asynchronous operations are AsyncOps: `prepare` checks the arguments,
// claims the exchange and sends the request on the caller's thread, `work`
// waits for the terminal's one answer and calls the completion once. A cancel
// (tag 27) ends a worker without a completion, except the service-hall
// evaluation, which reports it as code 27. Texts are GBK and go to the
// terminal as given.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "devicelink/device_session.h"
#include "ops/async_op.h"

namespace kvq::ops {

// How long the information display and the evaluator wait for the customer,
// in seconds: the control's methods have no argument for it.
inline constexpr int kInfoTimeout = 600;
inline constexpr int kEvaluatorTimeout = 60;
// Longest answer of the information display, the form and the evaluators.
inline constexpr std::size_t kMaxAnswerBytes = 1000;
// Longest keyed text the host is given.
inline constexpr std::size_t kMaxKeyedBytes = 499;

// The information display's voice texts with a meaning of their own: "img"
// shows `info` as a picture (a URL or a local path; any usual picture format,
// sent as PNG), "test" shows the text without reading it aloud.
inline constexpr const char kPictureVoice[] = "img";
inline constexpr const char kSilentVoice[] = "test";

// DoKVQ_StartInfo: reported as (code): 0 when the customer confirmed, -9 when
// they cancelled, -7 for an answer that is no such answer. -1 for an empty
// voice text or info, or a time-out of 0 or less; -6 for a picture that cannot
// be had or is no picture.
AsyncOp MakeStartInfo(std::shared_ptr<DeviceSession> session, std::string voice_str,
                      std::string info, int timeout = kInfoTimeout);

// DoKVQ_StartFormInfo: reported as (code, {filled-in info}); the text is
// empty unless the code is 0. -1 for an empty form or a time-out of 0 or less.
// `show_info` is the request's "ShowInfo" (the control sends it empty).
AsyncOp MakeStartFormInfo(std::shared_ptr<DeviceSession> session, std::string info, int timeout,
                          std::string show_info = {});

// DoKVQ_StartKeyboard: reported as (code, {keyed text}); the text ends at a
// NUL, and a text longer than kMaxKeyedBytes is refused with -7 rather than
// cut. -1 for a time-out of 0 or less (nothing is sent). `num` is the kind
// of keyboard, passed on as the terminal defines it.
AsyncOp MakeStartKeyboard(std::shared_ptr<DeviceSession> session, int timeout, int num);

// DoKVQ_StartEvaluator: reported as (code, {}, {level}); the level is 0
// unless the code is 0. The photo is Base64 data (more than 1024
// characters), a URL with a server name (downloaded) or a local path; -1 for
// an empty argument, a time-out of 0 or less or a photo over 1 MiB, -6 for a
// photo that cannot be had or is empty.
AsyncOp MakeStartEvaluator(std::shared_ptr<DeviceSession> session, std::string teller_name,
                           std::string teller_no, std::string teller_photo,
                           int timeout = kEvaluatorTimeout);

// ---- the service hall of the customer edition

// The counter's card. `photo` and `head` are local picture files.
struct CounterCard {
  std::string photo;  // not sent by the evaluation
  std::string head;
  std::string number;  // the call number: after calling and during business only
  std::string name;
  std::string police_no;
  std::string window_no;
  std::string business_scope;
  int service_score = 0;
  std::string motto;
};

enum class HallState { kBeforeCalling, kAfterCalling, kBusinessProcessing, kSuspendService };

// VBLO_BeforeCalling, VBLO_AfterCalling, VBLO_BusinessProcessing,
// VBLO_SuspendService (synchronous): the result of the send; -1 when a
// picture file is missing or empty.
int ShowCounterCard(DeviceSession& session, HallState state, const CounterCard& card);

// DoVBLO_StartEvaluate: reported as (code, {}, {level}); every failure,
// the cancel (27) included, is reported with level 0; an answer without a
// level reports -1 as the level. -1 when the head picture is missing or
// empty.
AsyncOp MakeHallEvaluate(std::shared_ptr<DeviceSession> session, int timeout, CounterCard card);

}  // namespace kvq::ops
