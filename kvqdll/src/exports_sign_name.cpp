// Name, template and customer-edition signing: the operations of the
// control's DoKVQ_SignName family, with C callbacks.
#include <string>
#include <utility>

#include "common/result_codes.h"
#include "library.h"
#include "sign_callbacks.h"
#include "ops/sign_name.h"

using kvq::dll::Arg;
using kvq::dll::Library;

extern "C" {

// Name signing into files: the picture to `picture_path`, the trajectory to
// `xml_path`, with the box prompt of DoKVQ_SignNameEx and the widths the
// signing settings hold (the export has none of its own to store).
KVQDLL_API int KVQDll_23(const char* xml_path, const char* picture_path, KVQDllCallbackA cb) {
  Library& lib = Library::Get();
  return lib.StartOperation([&] {
    return kvq::ops::DoSignName(lib.session(), Arg(xml_path), Arg(picture_path),
                                kvq::ops::kSignNameBoxPrompt,
                                [cb](int code, kvq::ops::NameSignResult) {
                                  if (cb != nullptr) cb(code);
                                });
  });
}

// DoKVQ_KeyWordTemplateSign
KVQDLL_API int KVQDll_110(const char* template_json, const char* signature, int timeout,
                          KVQDllCallbackS cb) {
  Library& lib = Library::Get();
  return lib.StartOperation([&] {
    return kvq::ops::DoKeyWordTemplateSign(lib.session(), Arg(template_json), Arg(signature),
                                           timeout, kvq::dll::SignDone(cb));
  });
}

// DoRMTA_StartSign: the callback once per reply (1 while the customer is at
// work), the photograph as the fifth text.
KVQDLL_API int KVQDll_182(const char* pdf_path, int sign_type, const char* location, int is_snap,
                          int sign_setting, int timeout, KVQDllCallbackSPlus cb) {
  kvq::ops::EditionSignArgs a;
  a.pdf_path = Arg(pdf_path);
  a.sign_type = sign_type;
  a.location = Arg(location);
  a.is_snap = is_snap;
  a.sign_setting = sign_setting;
  a.timeout = timeout;
  Library& lib = Library::Get();
  return kvq::dll::StartWithDocument(a.pdf_path, [&](const kvq::ops::DocumentArg&) {
    return kvq::ops::DoRmtaStartSign(lib.session(), a, [cb](int code, kvq::ops::SignResult r) {
      if (cb != nullptr)
        cb(code, r.document_base64.c_str(), r.sign_name.c_str(), r.finger_print.c_str(),
           r.xml.c_str(), r.photo.c_str());
    });
  });
}

// RMTA_EditStartSign. Sent on handles of its own while the signing it steers
// waits for the terminal, so it does not take the link's turn.
KVQDLL_API int KVQDll_183(int edit_type) {
  return kvq::ops::RmtaEditStartSign(Library::Get().session(), edit_type);
}

}  // extern "C"
