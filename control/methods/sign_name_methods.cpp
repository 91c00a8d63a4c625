// The control's name, template and customer-edition signing methods: each
// starts its operation, and the completions become the events the interface
// table names for the methods.
#include <cstdint>
#include <string_view>
#include <utility>

#include "control/kvq_ctrl.h"
#include "control/method_registry.h"
#include "ops/sign_name.h"

namespace {

using kvq::CKVQCtrl;
namespace ops = kvq::ops;

// OnAfterKVQ_SignName / OnAfterKVQ_SignNameEx: the code alone.
ops::NameSignCompletion CodeEvent(const CKVQCtrl& ctrl) {
  // The result parameter is unnamed and dropped, so whatever the operation delivers besides the
  // code does not reach the event.
  return [done = ctrl.MakeCompletion()](int code, ops::NameSignResult) { done(code, {}); };
}

// Makes the completion before the operation starts and returns what DoSignName returns; the
// signing's own outcome comes later through CodeEvent.
std::int32_t SignName(CKVQCtrl& c, std::string_view XmlPath, std::string_view SignNamePath,
                      std::string_view info) {
  return ops::DoSignName(c.session(), XmlPath, SignNamePath, info, CodeEvent(c));
}

std::int32_t SignNameEx(CKVQCtrl& c, std::string_view XmlPath, std::string_view SignNamePath,
                        std::int32_t SignWidth, std::int32_t LineWidth) {
  return ops::DoSignNameEx(c.session(), XmlPath, SignNamePath, SignWidth, LineWidth,
                           CodeEvent(c));
}

// ErrorCode, SignNameBase64, XML.
std::int32_t SignNameEx1(CKVQCtrl& c, std::int32_t SignWidth, std::int32_t LineWidth) {
  // The captured done is the control's completion, while the outer done is this adapter around it;
  // the body calls the captured one.
  auto done = [done = c.MakeCompletion()](int code, ops::NameSignResult r) {
    kvq::ResultTexts texts;
    // The order of the texts is the order of the event's arguments after the code, so the
    // signature picture must stay ahead of the XML.
    texts.texts = {std::move(r.sign_name_base64), std::move(r.xml)};
    done(code, std::move(texts));
  };
  return ops::DoSignNameEx1(c.session(), SignWidth, LineWidth, std::move(done));
}

// ErrorCode, SignPdfBase64, SignNameBase64, FingerPrintBase64, XML.
std::int32_t KeyWordTemplateSign(CKVQCtrl& c, std::string_view Template,
                                 std::string_view SignatureBase64, std::int32_t TimeOut) {
  auto done = [done = c.MakeCompletion()](int code, ops::SignResult r) {
    kvq::ResultTexts texts;
    // Four texts for the four arguments after the code. They are listed by position, so an empty
    // one still has to keep its place.
    texts.texts = {std::move(r.document_base64), std::move(r.sign_name),
                   std::move(r.finger_print), std::move(r.xml)};
    done(code, std::move(texts));
  };
  return ops::DoKeyWordTemplateSign(c.session(), Template, SignatureBase64, TimeOut,
                                    std::move(done));
}

// ErrorCode, SignPdfBase64, SignNameBase64, FingerPrintBase64, XML,
// PhotoBase64; one event per reply (1 while the customer is still at work).
std::int32_t RmtaStartSign(CKVQCtrl& c, std::string_view PDFPath, std::int32_t SignType,
                           std::string_view Location, std::int32_t IsSnap,
                           std::int32_t SignSetting, std::int32_t TimeOut) {
  // This may run several times for one start, once per reply. It therefore moves only out of r,
  // which is a fresh value on each call, and leaves the captured completion intact for the next
  // reply.
  auto done = [done = c.MakeCompletion()](int code, ops::SignResult r) {
    kvq::ResultTexts texts;
    // The same four texts as in KeyWordTemplateSign, with the photo added last so that the earlier
    // positions do not change.
    texts.texts = {std::move(r.document_base64), std::move(r.sign_name),
                   std::move(r.finger_print), std::move(r.xml), std::move(r.photo)};
    done(code, std::move(texts));
  };
  // Filled by field name because four of the values are plain integers that could be swapped
  // unnoticed in a positional call.
  ops::EditionSignArgs a;
  a.pdf_path = PDFPath;
  a.sign_type = SignType;
  a.location = Location;
  a.is_snap = IsSnap;
  a.sign_setting = SignSetting;
  a.timeout = TimeOut;
  return ops::DoRmtaStartSign(c.session(), a, std::move(done));
}

// Makes no completion: the code returned here is all this method itself gives the host.
std::int32_t RmtaEditStartSign(CKVQCtrl& c, std::int32_t EditType) {
  return ops::RmtaEditStartSign(c.session(), EditType);
}

KVQ_REGISTER_METHOD(DoKVQ_SignName, SignName);
KVQ_REGISTER_METHOD(DoKVQ_SignNameEx, SignNameEx);
KVQ_REGISTER_METHOD(DoKVQ_SignNameEx1, SignNameEx1);
KVQ_REGISTER_METHOD(DoKVQ_KeyWordTemplateSign, KeyWordTemplateSign);
KVQ_REGISTER_METHOD(DoRMTA_StartSign, RmtaStartSign);
KVQ_REGISTER_METHOD(RMTA_EditStartSign, RmtaEditStartSign);

}  // namespace
