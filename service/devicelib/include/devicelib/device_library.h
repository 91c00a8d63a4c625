// The device library's exports as the service calls them: one function
// pointer per ordinal, filled by ordinal from the library. Tests replace
// single entries with fakes.
#pragma once
#include "kvqdll/kvqdll.h"

namespace kvq::devicelib {

// Callback shapes. Texts are GBK and live only during the call.
using CallbackA = KVQDllCallbackA;
using CallbackB = KVQDllCallbackB;
using CallbackS = KVQDllCallbackS;
using CallbackSPlus = KVQDllCallbackSPlus;
using CallbackJ = KVQDllCallbackJ;
using CallbackL = KVQDllCallbackL;
using CallbackF = KVQDllCallbackF;
using CallbackD = KVQDllCallbackD;

// The answer for an export the loaded library does not have.
inline constexpr int kNotSupported = KVQDLL_NOT_SUPPORTED;

// Buffer sizes the text-filling exports expect.
inline constexpr int kSmallBuffer = KVQDLL_SMALL_BUFFER;       // GetVer, GetSN
inline constexpr int kListBuffer = KVQDLL_LIST_BUFFER;         // GetFileList, GetCamera
inline constexpr int kRespondBuffer = KVQDLL_RESPOND_BUFFER;   // UpLoadImageEx3
inline constexpr int kLargeBuffer = KVQDLL_LARGE_BUFFER;       // StopGetFrame, StopIDCapture, GetTemplateVer

// One member per export of the list (kvqdll/kvqdll_exports.h), named as
// there: lib.StartSign is export 10.
struct DeviceLibrary {
#define KVQ_DEVICELIB_MEMBER(n, name, params) \
  using name##Fn = int(*) params;             \
  name##Fn name = nullptr;
  KVQDLL_EXPORTS(KVQ_DEVICELIB_MEMBER)
#undef KVQ_DEVICELIB_MEMBER

  // True when every export has an address.
  bool Complete() const;
};

// The exports of KVQDll, looked up by ordinal.
DeviceLibrary BindKvqDll();

// Routes the library's log lines (an export that is not supported yet says
// so) to `sink`; nullptr stops it. After the call the previous sink is no
// longer running.
using LogSink = void (*)(void* context, const char* gbk_line);
void SetLibraryLogSink(LogSink sink, void* context);

}  // namespace kvq::devicelib
