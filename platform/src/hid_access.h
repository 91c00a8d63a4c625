// What a failed open of a HID device means to a person, from the system's
// errno, shared by both buses.
#pragma once
#include "platform/hid.h"

namespace kvq::plat {

// 0 is a device that opened.
HidAccessCheck AccessCheckFromErrno(int err);

}  // namespace kvq::plat
