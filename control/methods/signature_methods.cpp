// The control's signing methods: each DoKVQ_ method starts its operation and
// returns 0, and its completion becomes the OnAfterKVQ_ event the interface
// table names for the method.
#include <cstdint>
#include <string_view>
#include <utility>

#include "control/kvq_ctrl.h"
#include "control/method_registry.h"
#include "ops/signature.h"

namespace {

using kvq::CKVQCtrl;
namespace ops = kvq::ops;

// ErrorCode, SignPdfBase64, SignNameBase64, FingerPrintBase64, XML (MixBase64).
ops::SignCompletion SignEvent(const CKVQCtrl& ctrl) {
  // Shared by the signing methods whose events have this shape. Each call makes a new completion
  // from the control, captured by value, so one signing's callback is not shared with another's.
  // The result arrives by value and its strings are moved out, not copied.
  return [done = ctrl.MakeCompletion()](int code, ops::SignResult r) {
    kvq::ResultTexts texts;
    // Position decides which event argument a text becomes, so a text the operation left empty
    // still holds its place: with no fingerprint, the XML is still the fourth text.
    texts.texts = {std::move(r.document_base64), std::move(r.sign_name),
                   std::move(r.finger_print), std::move(r.xml)};
    done(code, std::move(texts));
  };
}

// The returned code is that of the start; the signed document comes only through the SignEvent
// completion.
std::int32_t StartSign(CKVQCtrl& c, std::string_view PDFPath, std::string_view XmlPath,
                       std::string_view Location, std::string_view VoiceStr, std::int32_t TimeOut) {
  return ops::DoStartSign(c.session(), PDFPath, XmlPath, Location, VoiceStr, TimeOut,
                          SignEvent(c));
}

// Location and FPLocation are both views and stand next to each other, so swapping them would
// compile; the call keeps the host's order.
std::int32_t ClickSign(CKVQCtrl& c, std::string_view PDFPath, std::string_view Location,
                       std::string_view FPLocation, std::int32_t TimeOut) {
  return ops::DoClickSign(c.session(), PDFPath, Location, FPLocation, TimeOut,
                          SignEvent(c));
}

std::int32_t StartSignWithRec(CKVQCtrl& c, std::string_view PDFPath, std::int32_t SignType,
                              std::string_view Location, std::string_view VideoPath,
                              std::int32_t TimeOut) {
  return ops::DoStartSignWithRec(c.session(), PDFPath, SignType, Location, VideoPath, TimeOut,
                                 SignEvent(c));
}

// Location comes before SignType here but after it in StartSignWithRec, and StartSignEx1 puts
// SignType first. The host passes arguments by position, so these orders cannot be made uniform
// without changing the interface.
std::int32_t StartSignEx(CKVQCtrl& c, std::string_view PDFPath, std::string_view Location,
                         std::int32_t SignType, std::string_view Signature, std::int32_t TimeOut) {
  return ops::DoStartSignEx(c.session(), PDFPath, Location, SignType, Signature, TimeOut,
                            SignEvent(c));
}

std::int32_t StartSignEx1(CKVQCtrl& c, std::int32_t SignType, std::string_view PDFPath,
                          std::string_view Location, std::int32_t SignWidth,
                          std::int32_t TimeOut) {
  return ops::DoStartSignEx1(c.session(), SignType, PDFPath, Location, SignWidth, TimeOut,
                             SignEvent(c));
}

std::int32_t StartSignEx2(CKVQCtrl& c, std::string_view PDFPath, std::string_view Location,
                          std::int32_t TimeOut) {
  // ErrorCode, SignPdfBase64, JsonData.
  auto done = [done = c.MakeCompletion()](int code, ops::SignResult r) {
    kvq::ResultTexts texts;
    texts.texts = {std::move(r.document_base64), std::move(r.data)};
    done(code, std::move(texts));
  };
  // The adapter is moved in because it is not needed here again once the operation has it.
  return ops::DoStartSignEx2(c.session(), PDFPath, Location, TimeOut, std::move(done));
}

std::int32_t StartSignEx4(CKVQCtrl& c, std::string_view PDFPath, std::int32_t SignType,
                          std::string_view Location, std::int32_t showSignAndFingerType,
                          std::int32_t TimeOut, std::string_view promptMessage,
                          std::int32_t PMmode, std::string_view SignDeclaration,
                          std::int32_t FPWidth, std::int32_t SignWidth, std::int32_t LineWidth) {
  // Eleven host values, seven of them integers, are set by field name, so a mix-up shows in the
  // assignment and not only in the signed result. A new argument needs its field set here as well
  // as its place in the parameter list.
  ops::SignEx4Args a;
  a.pdf_path = PDFPath;
  a.sign_type = SignType;
  a.location = Location;
  a.show_sign_and_finger_type = showSignAndFingerType;
  a.timeout = TimeOut;
  a.prompt_message = promptMessage;
  a.pm_mode = PMmode;
  a.sign_declaration = SignDeclaration;
  a.fp_width = FPWidth;
  a.sign_width = SignWidth;
  a.line_width = LineWidth;
  return ops::DoStartSignEx4(c.session(), a, SignEvent(c));
}

// TimeOut sits between Location and KeyWord, and Offset comes last; both are integers, so
// exchanging them would compile.
std::int32_t KeyWordSign(CKVQCtrl& c, std::string_view PDFPath, std::string_view Location,
                         std::int32_t TimeOut, std::string_view KeyWord, std::int32_t Offset) {
  return ops::DoKeyWordSign(c.session(), PDFPath, Location, TimeOut, KeyWord, Offset,
                            SignEvent(c));
}

std::int32_t KeyWordSignEx1(CKVQCtrl& c, std::string_view PDFPath, std::string_view Location,
                            std::int32_t TimeOut, std::string_view KeyWord, std::int32_t Offset,
                            std::int32_t SignNum, std::int32_t SignType, std::int32_t SignOption,
                            std::string_view SignVoiceStr) {
  // Takes KeyWordSign's five values in the same order and adds four more after them; the struct
  // keeps the five integers among them apart by name.
  ops::KeyWordSignEx1Args a;
  a.pdf_path = PDFPath;
  a.location = Location;
  a.timeout = TimeOut;
  a.key_word = KeyWord;
  a.offset = Offset;
  a.sign_num = SignNum;
  a.sign_type = SignType;
  a.sign_option = SignOption;
  a.sign_voice_str = SignVoiceStr;
  return ops::DoKeyWordSignEx1(c.session(), a, SignEvent(c));
}

// The two Base64 texts go in signature first, fingerprint second, the order in which SignEvent
// also reports them.
std::int32_t SelectSign(CKVQCtrl& c, std::string_view PDFPath, std::int32_t TimeOut,
                        std::string_view SignNameBase64, std::string_view FingerPrintBase64) {
  return ops::DoSelectSign(c.session(), PDFPath, TimeOut, SignNameBase64, FingerPrintBase64,
                           SignEvent(c));
}

std::int32_t PDFConfirm(CKVQCtrl& c, std::string_view PDFPath, std::int32_t TimeOut) {
  // A confirmation has no result texts, so this callback takes a code only and passes the
  // completion an empty set; SignEvent would not match its signature.
  return ops::DoPDFConfirm(c.session(), PDFPath, TimeOut,
                           [done = c.MakeCompletion()](int code) { done(code, {}); });
}

// No completion is handed over, so the host learns of the outcome here only from the returned
// code. PDFSubmit works the same way.
std::int32_t ShowPDF(CKVQCtrl& c, std::string_view PDFPath, std::int32_t TimeOut) {
  return ops::ShowPDF(c.session(), PDFPath, TimeOut);
}

std::int32_t PDFSubmit(CKVQCtrl& c) { return ops::PDFSubmit(c.session()); }

// Returns nothing, so the host gets no code from this setter, nor from Snap and Sign below.
void SignImgType(CKVQCtrl& c, std::int32_t type) { ops::SetSignImgType(*c.session(), type); }

// The parameter has the function's own name and hides it in the body, so SignWidth there is the
// host's number. The setters below that repeat their name as a parameter rely on the same rule.
std::int32_t SignWidth(CKVQCtrl& c, std::int32_t SignWidth) {
  return ops::SetSignWidth(*c.session(), SignWidth);
}

// Passes the session pointer itself, where the neighbouring setters pass the dereferenced session;
// ops::SetLineWidth is declared that way.
std::int32_t LineWidth(CKVQCtrl& c, std::int32_t LineWidth) {
  return ops::SetLineWidth(c.session(), LineWidth);
}

std::int32_t SignBoard(CKVQCtrl& c, std::string_view SignBoard) {
  return ops::SetSignBoard(*c.session(), SignBoard);
}

std::int32_t AllSignPeople(CKVQCtrl& c, std::string_view AllSignPeople) {
  return ops::SetAllSignPeople(*c.session(), AllSignPeople);
}

std::int32_t SignOption(CKVQCtrl& c, std::int32_t SignOption) {
  return ops::SetSignOption(*c.session(), SignOption);
}

void Snap(CKVQCtrl& c, std::int32_t IsSnap) { ops::SetSnap(*c.session(), IsSnap); }

void Sign(CKVQCtrl& c, std::int32_t SignSetting) { ops::SetSign(*c.session(), SignSetting); }

// The first argument is the name the host calls and the second the function above. Functions may
// be renamed freely as long as both places agree, but changing a first argument breaks hosts that
// use it.
KVQ_REGISTER_METHOD(DoKVQ_StartSign, StartSign);
KVQ_REGISTER_METHOD(DoKVQ_ClickSign, ClickSign);
KVQ_REGISTER_METHOD(DoKVQ_StartSignWithRec, StartSignWithRec);
KVQ_REGISTER_METHOD(DoKVQ_StartSignEx, StartSignEx);
KVQ_REGISTER_METHOD(DoKVQ_StartSignEx1, StartSignEx1);
KVQ_REGISTER_METHOD(DoKVQ_StartSignEx2, StartSignEx2);
KVQ_REGISTER_METHOD(DoKVQ_StartSignEx4, StartSignEx4);
KVQ_REGISTER_METHOD(DoKVQ_KeyWordSign, KeyWordSign);
KVQ_REGISTER_METHOD(DoKVQ_KeyWordSignEx1, KeyWordSignEx1);
KVQ_REGISTER_METHOD(DoKVQ_SelectSign, SelectSign);
KVQ_REGISTER_METHOD(DoKVQ_PDFConfirm, PDFConfirm);
KVQ_REGISTER_METHOD(KVQ_ShowPDF, ShowPDF);
KVQ_REGISTER_METHOD(KVQ_PDFSubmit, PDFSubmit);
// Two names, one method.
KVQ_REGISTER_METHOD(SetSignImgType, SignImgType);
// Both names lead to the same function, so a change to SignImgType affects hosts using either one.
KVQ_REGISTER_METHOD(KVQ_SetSignImgType, SignImgType);
KVQ_REGISTER_METHOD(KVQ_SetSignWidth, SignWidth);
KVQ_REGISTER_METHOD(KVQ_SetLineWidth, LineWidth);
KVQ_REGISTER_METHOD(KVQ_SetSignBoard, SignBoard);
KVQ_REGISTER_METHOD(KVQ_SetAllSignPeople, AllSignPeople);
KVQ_REGISTER_METHOD(KVQ_SetSignOption, SignOption);
// Registered without the KVQ_ prefix, as is SetSign; hosts must use these names exactly.
KVQ_REGISTER_METHOD(SetSnap, Snap);
KVQ_REGISTER_METHOD(SetSign, Sign);

}  // namespace
