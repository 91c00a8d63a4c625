// The process-wide current control: the most recently created control
// receives the events of every operation of the process. Completions reach it
// only through here, under one lock, so a completion that arrives while (or
// after) a control is destroyed never touches it.
#pragma once
#include <cstdint>

#include "ops/async_op.h"

namespace kvq {

class CKVQCtrl;

struct ControlDelivery {
  // Makes `control` the current control and marks `id` alive.
  static void Register(CKVQCtrl* control, std::uint64_t id);
  // Clears the current control if it is `control`; `id` is dead from now on.
  static void Unregister(CKVQCtrl* control, std::uint64_t id);
  // Id of the current control, 0 when there is none.
  static std::uint64_t CurrentId();

  // Hands one completion of an operation started by control `origin` to the
  // current control: queues the values and posts (or, for the camera preview,
  // sends) WM_USER + message_n to its window. Dropped when there is no
  // current control, or when `origin` has been destroyed meanwhile (its late
  // results belong to nobody).
  static void Deliver(std::uint64_t origin, int message_n, int code, ResultTexts values);
};

}  // namespace kvq
