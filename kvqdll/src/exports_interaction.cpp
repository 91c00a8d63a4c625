// The interaction exports: the information display, the form, the keyboard
// and the evaluator, on the library's session. Each takes the time-out the
// control's method keeps fixed (and the form its "ShowInfo") as an argument.
#include <string>
#include <utility>

#include "common/result_codes.h"
#include "ops/interaction.h"
#include "library.h"

using kvq::ResultTexts;
using kvq::dll::Arg;
using kvq::dll::Library;

using kvq::dll::OneText;

extern "C" {

// DoKVQ_StartEvaluator + time-out: (code, level); the level is 0 unless the
// code is 0.
KVQDLL_API int KVQDll_8(const char* teller_name, const char* teller_no, const char* teller_photo,
                        int timeout, KVQDllCallbackL cb) {
  return Library::Get().StartOperation(kvq::ops::MakeStartEvaluator(Library::Get().session(), std::string(Arg(teller_name)),
                                            std::string(Arg(teller_no)),
                                            std::string(Arg(teller_photo)), timeout),
               [cb](int code, const ResultTexts& r) {
                 if (cb == nullptr) return;
                 const int level = code == kvq::kOk && !r.numbers.empty() ? r.numbers[0] : 0;
                 cb(code, &level);
               });
}

// DoKVQ_StartInfo + time-out: (code).
KVQDLL_API int KVQDll_9(const char* voice_str, const char* info, int timeout, KVQDllCallbackA cb) {
  return Library::Get().StartOperation(kvq::ops::MakeStartInfo(Library::Get().session(), std::string(Arg(voice_str)),
                                       std::string(Arg(info)), timeout),
               [cb](int code, const ResultTexts&) {
                 if (cb != nullptr) cb(code);
               });
}

// DoKVQ_StartKeyboard: (code, keyed text).
KVQDLL_API int KVQDll_24(int timeout, int num_type, KVQDllCallbackB cb) {
  return Library::Get().StartOperation(kvq::ops::MakeStartKeyboard(Library::Get().session(), timeout, num_type),
               OneText(cb));
}

// DoKVQ_StartFormInfo + "ShowInfo": (code, filled-in info).
KVQDLL_API int KVQDll_36(const char* info, int timeout, const char* show_info,
                         KVQDllCallbackB cb) {
  return Library::Get().StartOperation(kvq::ops::MakeStartFormInfo(Library::Get().session(), std::string(Arg(info)),
                                           timeout, std::string(Arg(show_info))),
               OneText(cb));
}

}  // extern "C"
