/*
 * Stands in for the device library by recording calls instead of carrying them out. Library() puts
 * a generated function behind each listed export; a call goes through Record, where the Put
 * overload chosen by each argument's type writes it as text, keeps a callback or fills a buffer.
 * The results lie in static members shared by all tests, so Reset has to run between them.
 */
#include "fake_library.h"

#include <cstring>
#include <sstream>

namespace kvq::dispatchtest {

int Fake::ret = 0;
std::string Fake::args;
std::string Fake::fill;
bool Fake::call_at_once = false;
devicelib::CallbackA Fake::a = nullptr;
devicelib::CallbackB Fake::b = nullptr;
devicelib::CallbackS Fake::s = nullptr;
devicelib::CallbackSPlus Fake::s_plus = nullptr;
devicelib::CallbackJ Fake::j = nullptr;
devicelib::CallbackL Fake::l = nullptr;
devicelib::CallbackF Fake::f = nullptr;
devicelib::CallbackD Fake::d = nullptr;

void Fake::Reset() {
  ret = 0;
  args.clear();
  fill.clear();
  call_at_once = false;
  a = nullptr;
  b = nullptr;
  s = nullptr;
  s_plus = nullptr;
  j = nullptr;
  l = nullptr;
  f = nullptr;
  d = nullptr;
}

namespace {

void Put(std::ostringstream& o, const char* v) { o << (v ? v : "<null>") << "|"; }
void Put(std::ostringstream& o, int v) { o << v << "|"; }
// Constness tells an output buffer from an input text. The buffer must hold `fill` plus its
// terminating NUL.
void Put(std::ostringstream& o, char* buffer) {
  // A buffer argument: filled with the fake text.
  if (buffer) std::strcpy(buffer, Fake::fill.c_str());
  o << "<buffer>|";
}
void Put(std::ostringstream& o, devicelib::CallbackA cb) { Fake::a = cb; o << "<A>|"; }
// B and J have the same shape.
void Put(std::ostringstream& o, devicelib::CallbackB cb) {
  // With one type for both shapes, overloading can't tell them apart, so both members are set.
  Fake::b = cb;
  Fake::j = cb;
  o << "<B>|";
}
void Put(std::ostringstream& o, devicelib::CallbackS cb) { Fake::s = cb; o << "<S>|"; }
void Put(std::ostringstream& o, devicelib::CallbackSPlus cb) { Fake::s_plus = cb; o << "<S+>|"; }
void Put(std::ostringstream& o, devicelib::CallbackL cb) { Fake::l = cb; o << "<L>|"; }
void Put(std::ostringstream& o, devicelib::CallbackF cb) { Fake::f = cb; o << "<F>|"; }
void Put(std::ostringstream& o, devicelib::CallbackD cb) { Fake::d = cb; o << "<D>|"; }

// The fold runs left to right: N = 9 with "x", 30 and an A callback records "9:x|30|<A>|".
template <int N, typename... A>
int Record(A... a) {
  std::ostringstream o;
  o << N << ":";
  (Put(o, a), ...);
  Fake::args = o.str();
  if (Fake::call_at_once && Fake::a != nullptr) Fake::a(0);
  return Fake::ret;
}

template <int N, typename R, typename... A>
auto MakeFake(R (*)(A...)) -> R (*)(A...) {
  // Without captures the lambda converts to a plain function pointer; N reaches it as a template
  // argument.
  return [](A... a) -> R { return Record<N>(a...); };
}

}  // namespace

devicelib::DeviceLibrary Fake::Library() {
  devicelib::DeviceLibrary lib;
// The member is passed only for its type, from which MakeFake deduces the signature.
#define KVQ_FAKE_EXPORT(n, name, params) lib.name = MakeFake<n>(lib.name);
  KVQDLL_EXPORTS(KVQ_FAKE_EXPORT)
#undef KVQ_FAKE_EXPORT
  return lib;
}

}  // namespace kvq::dispatchtest
