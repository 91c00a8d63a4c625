// The workers that wait for the terminal's signature reply and turn it into
// one completion (none when the terminal reports the cancel).
#include <utility>

#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "devicelink/split_reply.h"
#include "signature_internal.h"

namespace kvq::ops::sign_detail {

namespace {

void Finish(const SignCompletion& done, int code, SignResult result = {}) {
  if (done) done(code, std::move(result));
}

// False when the reply's attachment was not written whole: the caller asked
// for the file and must learn that it is not there (an old file at the path
// keeps its content).
bool StoreAttachment(const WorkerPlan& plan, const SplitReplyView& view) {
  if (!view.has_attachment || plan.attachment_path.empty()) return true;
  return WriteWholeFile(plan.attachment_path, view.attachment.data(), view.attachment.size());
}

void ReadSignatureTexts(DeviceSession& s, const JsonMessage& json, SignResult* result) {
  s.LogText("开始解析");
  result->xml = json.GetString("xml");
  result->sign_name = json.GetString("SignName");
  result->finger_print = json.GetString("FingerPrint");
  s.LogText("解析完成");
}

// Receives one split reply and lays out its items. 0 with `reply` holding
// the bytes `view` points into; 27; or the failure to complete with.
int ReceiveSignReply(const WorkerPlan& plan, ReplyBuffer* reply, SplitReplyView* view) {
  DeviceSession& s = *plan.session;
  const int r = s.ReceiveSplitReply(plan.tag, plan.acknowledge_flow);
  if (r != kOk) return r;
  const std::uint32_t document_length = s.reply_second_length();
  *reply = s.TakeReply();
  if (!ParseSplitReply(reply->data(), reply->size(), document_length, view)) {
    // Lengths that point past the reply: nothing in it can be trusted.
    s.LogText("数据长度错误");
    *reply = {};
    return kErrBadData;
  }
  return kOk;
}

// The customer edition: every reply is a completion of its own, 1 while the
// terminal reports "doing", 0 for the last. The exchange stays claimed until
// the last reply is in, since the terminal is still talking to this worker.
void RunEditionWorker(const WorkerPlan& plan, ExchangeToken& exchange,
                      const SignCompletion& done) {
  DeviceSession& s = *plan.session;
  for (;;) {
    ReplyBuffer reply;
    SplitReplyView view;
    const int r = ReceiveSignReply(plan, &reply, &view);
    if (r == kCancelled) return;
    if (r != kOk) {
      exchange.Release();
      return Finish(done, r);
    }
    SignResult result;
    result.document_base64 = EncodeBase64(view.document.data(), view.document.size());
    s.LogBytes(view.json.data(), view.json.size());
    JsonMessage json;
    if (!json.Parse(view.json)) {
      exchange.Release();
      return Finish(done, kErrProtocol);
    }
    const bool doing = json.GetString("OperationStr") == "doing";
    result.xml = json.GetString("xml");
    result.sign_name = json.GetString("SignName");
    result.finger_print = json.GetString("FingerPrint");
    result.photo = json.GetString("photo");
    reply = {};
    if (!doing) exchange.Release();
    Finish(done, doing ? kIntermediate : kOk, std::move(result));
    s.LogText("释放空间");
    if (!doing) return;
  }
}

void RunWorker(const WorkerPlan& plan, ExchangeToken& exchange, const SignCompletion& done) {
  if (plan.kind == WorkerKind::kEdition) return RunEditionWorker(plan, exchange, done);
  DeviceSession& s = *plan.session;
  ReplyBuffer reply;
  SplitReplyView view;
  const int r = ReceiveSignReply(plan, &reply, &view);
  // Done with the link: the host may start its next operation from the event.
  exchange.Release();
  if (r == kCancelled) return;
  if (r != kOk) return Finish(done, r);

  SignResult result;
  result.document_base64 = EncodeBase64(view.document.data(), view.document.size());
  s.LogBytes(view.json.data(), view.json.size());
  JsonMessage json;
  if (!json.Parse(view.json)) return Finish(done, kErrProtocol);

  if (plan.kind == WorkerKind::kJsonData) {
    result.data = json.GetString("data");
    reply = {};
    return Finish(done, kOk, std::move(result));
  }

  if (plan.kind != WorkerKind::kTemplate && !StoreAttachment(plan, view)) {
    s.LogText("写附件失败");
    return Finish(done, kErrLocalFile);
  }
  ReadSignatureTexts(s, json, &result);

  if (plan.kind == WorkerKind::kSigning && !plan.attachment_path.empty()) {
    const std::string photo = json.GetString("photo");
    std::vector<std::uint8_t> bytes;
    if (!photo.empty() && DecodeBase64(photo, &bytes) &&
        !WriteWholeFile(plan.attachment_path, bytes.data(), bytes.size())) {
      s.LogText("写照片失败");
      return Finish(done, kErrLocalFile);
    }
  }
  // The multi-MB reply is no longer needed once the texts are out.
  reply = {};

  if (plan.kind == WorkerKind::kTemplate) {
    Finish(done, kOk, std::move(result));
    s.LogText("释放空间");
    return;
  }
  if (plan.kind == WorkerKind::kSigning && !plan.xml_path.empty()) {
    s.LogText("写xml前");
    if (!WriteWholeFile(plan.xml_path, result.xml.data(), result.xml.size()))
      return Finish(done, kErrLocalFile);
    s.LogText("写xml后");
    Finish(done, kOk, std::move(result));
    s.LogText("触发回调后");
    s.LogText("触发回调后释放空间");
    return;
  }
  s.LogText("回调前");
  Finish(done, kOk, std::move(result));
  s.LogText("回调后");
  s.LogText("释放空间");
}

}  // namespace

SignOp::Work SignWorker(WorkerPlan plan) {
  return [plan = std::move(plan)](ExchangeToken& exchange, const SignCompletion& done) {
    RunWorker(plan, exchange, done);
  };
}

}  // namespace kvq::ops::sign_detail
