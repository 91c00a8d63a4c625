// A device library whose exports the tests control: exports that take a
// callback keep it, so a test can play the library's thread and call it;
// exports that fill a buffer write a fixed text; every export answers
// `Fake::ret` and records its arguments in `Fake::args`.
#pragma once
#include <mutex>
#include <string>

#include "devicelib/device_library.h"

namespace kvq::dispatchtest {

struct Fake {
  static int ret;            // what every fake export answers
  static std::string args;   // arguments of the last call, "|"-joined
  static std::string fill;   // text the buffer-filling exports write
  static bool call_at_once;  // callback exports call back before they return
  // The last callbacks handed over, by shape.
  static devicelib::CallbackA a;
  static devicelib::CallbackB b;
  static devicelib::CallbackS s;
  static devicelib::CallbackSPlus s_plus;
  static devicelib::CallbackJ j;
  static devicelib::CallbackL l;
  static devicelib::CallbackF f;
  static devicelib::CallbackD d;

  static void Reset();
  // The real library with every export replaced by a fake.
  static devicelib::DeviceLibrary Library();
};

}  // namespace kvq::dispatchtest
