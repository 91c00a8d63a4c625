// The device library's exports as the service calls them: one function
// pointer per ordinal, filled by ordinal from the library. Tests replace
// single entries with fakes.
#pragma once

namespace kvq::devicelib {

// Callback shapes. Texts are GBK and live only during the call.
using CallbackA = void (*)(int code);
using CallbackB = void (*)(int code, const char* text);
using CallbackS = void (*)(int code, const char* sign_pdf_base64, const char* sign_name_base64,
                           const char* finger_print_base64, const char* xml);
using CallbackSPlus = void (*)(int code, const char* sign_pdf_base64,
                               const char* sign_name_base64, const char* finger_print_base64,
                               const char* xml, const char* extra);
using CallbackJ = void (*)(int code, const char* json);
using CallbackL = void (*)(int code, const int* level);
using CallbackF = void (*)(int code, const char* feature, const char* image_base64, int quality);
using CallbackD = void (*)(const unsigned char* bytes, int count);

// "Not supported yet" answer of the library.
inline constexpr int kNotSupported = -100;

// X(ordinal, parameter list): every export returns int.
#define KVQ_DEVICELIB_EXPORTS(X)                                                            \
  X(1, (const char*, const char*, const char*))                                             \
  X(3, (const char*, const char*, const char*, const char*))                                \
  X(5, (const char*))                                                                       \
  X(6, (const char*))                                                                       \
  X(7, (char*, int))                                                                        \
  X(8, (const char*, const char*, const char*, int, ::kvq::devicelib::CallbackL))           \
  X(9, (const char*, const char*, int, ::kvq::devicelib::CallbackA))                        \
  X(10, (const char*, const char*, const char*, const char*, int,                           \
         ::kvq::devicelib::CallbackS))                                                      \
  X(11, (::kvq::devicelib::CallbackJ))                                                      \
  X(13, (const char*, const char*, int, ::kvq::devicelib::CallbackA))                       \
  X(15, (int))                                                                              \
  X(16, (int))                                                                              \
  X(17, (::kvq::devicelib::CallbackJ))                                                      \
  X(18, ())                                                                                 \
  X(23, (const char*, const char*, ::kvq::devicelib::CallbackA))                            \
  X(24, (int, int, ::kvq::devicelib::CallbackB))                                            \
  X(25, (int, const char*, ::kvq::devicelib::CallbackA))                                    \
  X(27, (char*))                                                                            \
  X(29, (const char*, int, ::kvq::devicelib::CallbackA))                                    \
  X(31, (const char*, ::kvq::devicelib::CallbackB))                                         \
  X(32, (const char*, ::kvq::devicelib::CallbackA))                                         \
  X(33, (const char*, const char*))                                                         \
  X(36, (const char*, int, const char*, ::kvq::devicelib::CallbackB))                       \
  X(38, (int))                                                                              \
  X(45, (const char*, const char*))                                                         \
  X(48, (const char*, int, const char*, const char*, int, int, int,                         \
         ::kvq::devicelib::CallbackSPlus))                                                  \
  X(56, (::kvq::devicelib::CallbackJ, const char*, int))                                    \
  X(57, (int, ::kvq::devicelib::CallbackB))                                                 \
  X(59, (int))                                                                              \
  X(60, (char*))                                                                            \
  X(61, (const char*))                                                                      \
  X(62, ())                                                                                 \
  X(63, (char*))                                                                            \
  X(64, (int))                                                                              \
  X(65, (const char*, const char*, int, const char*, const char*, int, int, char*))         \
  X(67, (int, int, ::kvq::devicelib::CallbackD))                                            \
  X(69, (int, const char*, const char*))                                                    \
  X(74, ())                                                                                 \
  X(75, (char*, int))                                                                       \
  X(89, (const char*))                                                                      \
  X(90, ())                                                                                 \
  X(91, (int, ::kvq::devicelib::CallbackB))                                                 \
  X(110, (const char*, const char*, int, ::kvq::devicelib::CallbackS))                      \
  X(113, ())                                                                                \
  X(114, (char*))                                                                           \
  X(115, (char*))                                                                           \
  X(116, (const char*))                                                                     \
  X(117, (int))                                                                             \
  X(118, (const char*, const char*))                                                        \
  X(131, (const char*, int, const char*, int, int, const char*, int, const char*, int, int, \
          int, ::kvq::devicelib::CallbackS))                                                \
  X(132, (const char*, const char*))                                                        \
  X(133, (const char*, int, ::kvq::devicelib::CallbackA))                                   \
  X(161, (int, ::kvq::devicelib::CallbackF))                                                \
  X(163, (const char*, const char*, int, const char*, int, ::kvq::devicelib::CallbackS))    \
  X(164, (int))                                                                             \
  X(170, (const char*, ::kvq::devicelib::CallbackA))                                        \
  X(182, (const char*, int, const char*, int, int, int, ::kvq::devicelib::CallbackSPlus))   \
  X(183, (int))                                                                             \
  X(208, (int))                                                                             \
  X(226, (int))                                                                             \
  X(229, (::kvq::devicelib::CallbackB))                                                     \
  X(231, (const char*))                                                                     \
  X(232, (const char*, const char*, int, const char*, int, int, int, int, const char*,      \
          ::kvq::devicelib::CallbackS))                                                     \
  X(233, (int))

// Buffer sizes the text-filling exports expect.
inline constexpr int kSmallBuffer = 100;       // 27, 60
inline constexpr int kListBuffer = 1024;       // 7, 63
inline constexpr int kRespondBuffer = 4096;    // 65
inline constexpr int kLargeBuffer = 5242880;   // 75, 114, 115

struct DeviceLibrary {
#define KVQ_DEVICELIB_MEMBER(n, params) \
  using Export##n = int(*) params;      \
  Export##n x##n = nullptr;
  KVQ_DEVICELIB_EXPORTS(KVQ_DEVICELIB_MEMBER)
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
