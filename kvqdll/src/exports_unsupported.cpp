// Exports whose terminal operations this library does not perform yet: file
// transfer and terminal update, ID cards, face and picture comparison,
// fingerprints, keyboard, evaluator and interactive content, name, template
// and customer-edition signing, terminal camera frames, video and the
// document camera. Each returns KVQDLL_NOT_SUPPORTED, says so in the log and
// leaves output buffers empty; no callback is ever called.
#include "library.h"

namespace {

int No(int ordinal) { return kvq::dll::Library::Get().NotSupported(ordinal); }

int NoText(int ordinal, char* buffer) {
  if (buffer != nullptr) buffer[0] = '\0';
  return No(ordinal);
}

}  // namespace

extern "C" {

KVQDLL_API int KVQDll_5(const char*) { return No(5); }
KVQDLL_API int KVQDll_6(const char*) { return No(6); }
KVQDLL_API int KVQDll_7(char* list, int size) { return NoText(7, size > 0 ? list : nullptr); }
KVQDLL_API int KVQDll_8(const char*, const char*, const char*, int, KVQDllCallbackL) { return No(8); }
KVQDLL_API int KVQDll_9(const char*, const char*, int, KVQDllCallbackA) { return No(9); }
KVQDLL_API int KVQDll_11(KVQDllCallbackJ) { return No(11); }
KVQDLL_API int KVQDll_17(KVQDllCallbackJ) { return No(17); }
KVQDLL_API int KVQDll_23(const char*, const char*, KVQDllCallbackA) { return No(23); }
KVQDLL_API int KVQDll_24(int, int, KVQDllCallbackB) { return No(24); }
KVQDLL_API int KVQDll_25(int, const char*, KVQDllCallbackA) { return No(25); }
KVQDLL_API int KVQDll_31(const char*, KVQDllCallbackB) { return No(31); }
KVQDLL_API int KVQDll_32(const char*, KVQDllCallbackA) { return No(32); }
KVQDLL_API int KVQDll_36(const char*, int, const char*, KVQDllCallbackB) { return No(36); }
KVQDLL_API int KVQDll_56(KVQDllCallbackJ, const char*, int) { return No(56); }
KVQDLL_API int KVQDll_57(int, KVQDllCallbackB) { return No(57); }
KVQDLL_API int KVQDll_59(int) { return No(59); }
KVQDLL_API int KVQDll_61(const char*) { return No(61); }
KVQDLL_API int KVQDll_62(void) { return No(62); }
KVQDLL_API int KVQDll_63(char* resolutions_1024) { return NoText(63, resolutions_1024); }
KVQDLL_API int KVQDll_64(int) { return No(64); }
KVQDLL_API int KVQDll_67(int, int, KVQDllCallbackD) { return No(67); }
KVQDLL_API int KVQDll_69(int, const char*, const char*) { return No(69); }
KVQDLL_API int KVQDll_74(void) { return No(74); }
KVQDLL_API int KVQDll_75(char* frame_base64, int size) {
  return NoText(75, size > 0 ? frame_base64 : nullptr);
}
KVQDLL_API int KVQDll_89(const char*) { return No(89); }
KVQDLL_API int KVQDll_90(void) { return No(90); }
KVQDLL_API int KVQDll_91(int, KVQDllCallbackB) { return No(91); }
KVQDLL_API int KVQDll_110(const char*, const char*, int, KVQDllCallbackS) { return No(110); }
KVQDLL_API int KVQDll_113(void) { return No(113); }
KVQDLL_API int KVQDll_114(char* json_large) { return NoText(114, json_large); }
KVQDLL_API int KVQDll_115(char* version_large) { return NoText(115, version_large); }
KVQDLL_API int KVQDll_116(const char*) { return No(116); }
KVQDLL_API int KVQDll_117(int) { return No(117); }
KVQDLL_API int KVQDll_118(const char*, const char*) { return No(118); }
KVQDLL_API int KVQDll_132(const char*, const char*) { return No(132); }
KVQDLL_API int KVQDll_133(const char*, int, KVQDllCallbackA) { return No(133); }
KVQDLL_API int KVQDll_161(int, KVQDllCallbackF) { return No(161); }
KVQDLL_API int KVQDll_170(const char*, KVQDllCallbackA) { return No(170); }
KVQDLL_API int KVQDll_182(const char*, int, const char*, int, int, int, KVQDllCallbackSPlus) {
  return No(182);
}
KVQDLL_API int KVQDll_183(int) { return No(183); }
KVQDLL_API int KVQDll_208(int) { return No(208); }
KVQDLL_API int KVQDll_229(KVQDllCallbackB) { return No(229); }
KVQDLL_API int KVQDll_231(const char*) { return No(231); }

}  // extern "C"
