// The PC's local time as the requests carry it: "Year", "Month", "Day",
// "Hour", "Minute", "Second", in that order (the link check and the requests
// that carry the time).
#pragma once
#include "devicelink/json_message.h"
#include "platform/thread.h"

namespace kvq {

inline void AddLocalTime(JsonMessage& json) {
  const plat::LocalTime now = plat::Now();
  json.AddInt("Year", now.year);
  json.AddInt("Month", now.month);
  json.AddInt("Day", now.day);
  json.AddInt("Hour", now.hour);
  json.AddInt("Minute", now.minute);
  json.AddInt("Second", now.second);
}

}  // namespace kvq
