// The fingerprint exports: reading a fingerprint into a file or with its
// feature and quality, and comparing two fingerprints, on the library's
// session.
#include <string>
#include <utility>

#include "common/result_codes.h"
#include "ops/fingerprint.h"
#include "library.h"

using kvq::DeviceSession;
using kvq::ResultTexts;
using kvq::dll::Arg;
using kvq::dll::Library;

extern "C" {

// DoKVQ_ReadFingerprint: every picture the terminal sends lands in
// picture_path; the callback comes once per answer.
KVQDLL_API int KVQDll_25(int timeout, const char* picture_path, KVQDllCallbackA cb) {
  return Library::Get().StartOperation(kvq::ops::MakeReadFingerprint(Library::Get().session(), timeout,
                                             std::string(Arg(picture_path))),
               [cb](int code, const ResultTexts&) {
                 if (cb != nullptr) cb(code);
               });
}

// KVQ_FPCompare
KVQDLL_API int KVQDll_69(int my_type, const char* fp1, const char* fp2) {
  return Library::Get().Exchange(
      [&](DeviceSession& s) { return kvq::ops::FPCompare(s, my_type, Arg(fp1), Arg(fp2)); });
}

// DoKVQ_ReadFingerprintEx: (code, feature, picture, quality); the texts are
// empty and the quality 0 unless the code is 0.
KVQDLL_API int KVQDll_161(int timeout, KVQDllCallbackF cb) {
  return Library::Get().StartOperation(kvq::ops::MakeReadFingerprintEx(Library::Get().session(), timeout),
               [cb](int code, const ResultTexts& r) {
                 if (cb == nullptr) return;
                 const bool ok = code == kvq::kOk && r.texts.size() == 2 && r.numbers.size() == 1;
                 cb(code, ok ? r.texts[0].c_str() : "", ok ? r.texts[1].c_str() : "",
                    ok ? r.numbers[0] : 0);
               });
}

}  // extern "C"
