// The start of an exchange that needs the terminal's camera; not part of the
// operations' interface.
#pragma once
#include "common/result_codes.h"
#include "devicelink/device_session.h"

namespace kvq::ops::detail {

// The link check, refused with -7 while the camera is busy (a preview or a
// recording; only the USB link check reports it), then the link `use`
// chooses, made ready (see DeviceSession::UseLink). 0 or the error code.
inline int OpenCameraExchange(DeviceSession& session, ExchangeToken& exchange,
                              LinkUse use = LinkUse::kMode) {
  const LinkInfo link = session.CheckLink(exchange);
  if (link.result != kOk) return link.result;
  if (link.CameraStatus == 1 || link.isSaveVideo == 1) return kErrProtocol;
  return session.UseLink(use);
}

}  // namespace kvq::ops::detail
