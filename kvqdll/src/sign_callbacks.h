// The signing operations' completions handed on to the library's callbacks.
#pragma once
#include "kvqdll/kvqdll.h"
#include "ops/signature.h"

namespace kvq::dll {

// A signing completion handed on to callback S.
inline kvq::ops::SignCompletion SignDone(KVQDllCallbackS cb) {
  return [cb](int code, kvq::ops::SignResult r) {
    if (cb != nullptr) {
      cb(code, r.document_base64.c_str(), r.sign_name.c_str(), r.finger_print.c_str(),
         r.xml.c_str());
    }
  };
}

}  // namespace kvq::dll
