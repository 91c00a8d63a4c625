// Signing, PDF confirmation and the signing settings: the operations of the
// control's DoKVQ_ signing methods and setters, with C callbacks.
#include <functional>
#include <string>
#include <utility>

#include "ops/signature.h"
#include "common/result_codes.h"
#include "library.h"
#include "sign_callbacks.h"

using kvq::DeviceSession;
using kvq::dll::Arg;
using kvq::dll::Library;
using kvq::dll::StartWithDocument;
using kvq::ops::DocumentArg;
using kvq::ops::SignResult;

using kvq::dll::SignDone;

namespace {

// The recording signature's fifth text (the recording's end time) is not
// handed on by the signing operation; it arrives empty.
kvq::ops::SignCompletion SignPlusDone(KVQDllCallbackSPlus cb) {
  // The texts belong to `r`, which ends with this call, so the pointers hold only until `cb`
  // returns and a host that needs them later must copy them. With a null `cb` the result is
  // dropped.
  return [cb](int code, SignResult r) {
    if (cb != nullptr) {
      cb(code, r.document_base64.c_str(), r.sign_name.c_str(), r.finger_print.c_str(),
         r.xml.c_str(), "");
    }
  };
}

}  // namespace

extern "C" {

// DoKVQ_StartSign
KVQDLL_API int KVQDll_10(const char* pdf_path, const char* xml_path, const char* location,
                         const char* voice_str, int timeout, KVQDllCallbackS cb) {
  // The document is loaded before the turn is taken, and the lambda runs inside it. Capturing the
  // arguments by reference works because StartWithDocument calls the lambda before it returns, or
  // not at all when the turn does not come. The value returned is therefore the code of the start,
  // while the signing's own result goes to `cb`.
  return StartWithDocument(Arg(pdf_path), [&](const DocumentArg& doc) {
    return kvq::ops::DoStartSign(Library::Get().session(), doc, Arg(xml_path), Arg(location),
                                 Arg(voice_str), timeout, SignDone(cb));
  });
}

// DoKVQ_PDFConfirm
KVQDLL_API int KVQDll_29(const char* pdf_path, int timeout, KVQDllCallbackA cb) {
  // A confirmation yields no document or texts, so its completion takes the code alone and can
  // feed the plain callback directly.
  return StartWithDocument(Arg(pdf_path), [&](const DocumentArg& doc) {
    return kvq::ops::DoPDFConfirm(Library::Get().session(), doc, timeout,
                                  [cb](int code) {
                                    if (cb != nullptr) cb(code);
                                  });
  });
}

// DoKVQ_StartSignWithRec, with the fingerprint and signature widths of the
// request stored first (they stay, as every signing setting does).
KVQDLL_API int KVQDll_48(const char* pdf_path, int sign_type, const char* location,
                         const char* video_path, int timeout, int fp_width, int sign_width,
                         KVQDllCallbackSPlus cb) {
  Library& lib = Library::Get();
  // Both widths are written to the shared session before the document is loaded and before the
  // turn is awaited. They stay changed even when the start is then refused as busy, and later
  // signings that read these settings see them.
  lib.session()->UpdateSettings([&](kvq::SessionSettings& s) {
    s.FPWidth = fp_width;
    s.SignWidth = sign_width;
  });
  return StartWithDocument(Arg(pdf_path), [&](const DocumentArg& doc) {
    return kvq::ops::DoStartSignWithRec(lib.session(), doc, sign_type, Arg(location),
                                        Arg(video_path), timeout,
                                        SignPlusDone(cb));
  });
}

// DoKVQ_StartSignEx4
KVQDLL_API int KVQDll_131(const char* pdf_path, int sign_type, const char* location,
                          int show_sign_and_finger_type, int timeout, const char* prompt_message,
                          int pm_mode, const char* sign_declaration, int fp_width, int sign_width,
                          int line_width, KVQDllCallbackS cb) {
  // The request is gathered in one struct because the start sequence takes it whole. Unlike export
  // 48, this one writes no width to the session settings itself; the three widths travel in `a`.
  kvq::ops::SignEx4Args a;
  a.pdf_path = Arg(pdf_path);
  a.sign_type = sign_type;
  a.location = Arg(location);
  a.show_sign_and_finger_type = show_sign_and_finger_type;
  a.timeout = timeout;
  a.prompt_message = Arg(prompt_message);
  a.pm_mode = pm_mode;
  a.sign_declaration = Arg(sign_declaration);
  a.fp_width = fp_width;
  a.sign_width = sign_width;
  a.line_width = line_width;
  // The loaded document handed to the lambda goes unnamed because `a.pdf_path` is a copy that
  // shares it. Loading through one copy serves the other, so `a` must be filled in before this
  // call.
  return StartWithDocument(a.pdf_path, [&](const DocumentArg&) {
    return kvq::ops::DoStartSignEx4(Library::Get().session(), a, SignDone(cb));
  });
}

// DoKVQ_KeyWordSign
KVQDLL_API int KVQDll_163(const char* pdf_path, const char* location, int timeout,
                          const char* key_word, int offset, KVQDllCallbackS cb) {
  // A NULL location or key word arrives here as an empty text. Nothing is checked at this level,
  // so the start sequence decides what an empty key word means.
  return StartWithDocument(Arg(pdf_path), [&](const DocumentArg& doc) {
    return kvq::ops::DoKeyWordSign(Library::Get().session(), doc, Arg(location), timeout,
                                   Arg(key_word), offset, SignDone(cb));
  });
}

// SetSnap
KVQDLL_API int KVQDll_164(int is_snap) {
  // The setter works on the session without taking the turn, so it does not wait behind an
  // exchange in progress. The export answers 0 for every flag value.
  kvq::ops::SetSnap(*Library::Get().session(), is_snap);
  return kvq::kOk;
}

// KVQ_SetSignWidth
KVQDLL_API int KVQDll_226(int sign_width) {
  // No turn is taken here either; the code returned is the setter's own.
  return kvq::ops::SetSignWidth(*Library::Get().session(), sign_width);
}

// "SignImgLocation": where the signature picture goes, kept as the "SignBoard"
// signing setting (KVQ_SetSignBoard) that the extended signing requests carry.
KVQDLL_API int KVQDll_231(const char* sign_img_location) {
  // NULL is passed on as the empty text, so it is stored or refused just as "" would be.
  return kvq::ops::SetSignBoard(*Library::Get().session(), Arg(sign_img_location));
}

// DoKVQ_KeyWordSignEx1, with "SignVoiceStr"
KVQDLL_API int KVQDll_232(const char* pdf_path, const char* location, int timeout,
                          const char* key_word, int offset, int sign_num, int sign_type,
                          int sign_option, const char* sign_voice_str, KVQDllCallbackS cb) {
  // `a` lives on this stack frame and the lambda below refers to it, which holds because the start
  // sequence is called before this export returns.
  kvq::ops::KeyWordSignEx1Args a;
  a.pdf_path = Arg(pdf_path);
  a.location = Arg(location);
  a.timeout = timeout;
  a.key_word = Arg(key_word);
  a.offset = offset;
  a.sign_num = sign_num;
  a.sign_type = sign_type;
  a.sign_option = sign_option;
  a.sign_voice_str = Arg(sign_voice_str);
  // As in export 131, the document is reached through `a.pdf_path`, which shares what was loaded
  // before the turn.
  return StartWithDocument(a.pdf_path, [&](const DocumentArg&) {
    return kvq::ops::DoKeyWordSignEx1(Library::Get().session(), a, SignDone(cb));
  });
}

// KVQ_SetSignOption
KVQDLL_API int KVQDll_233(int sign_option) {
  // The option is set on the session all exports share, not on one request, so it is not tied to
  // the caller that set it.
  return kvq::ops::SetSignOption(*Library::Get().session(), sign_option);
}

}  // extern "C"
