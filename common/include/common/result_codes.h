// Result codes shared by every method, event and export.
#pragma once

namespace kvq {

enum ResultCode : int {
  kOk = 0,
  kCancelled = 27,        // the terminal answered with the cancel tag
  kErrInvalidArg = -1,    // invalid argument, or no worker thread
  kErrRefused = -2,       // terminal's refusal tag 0xFE
  kErrUnreachable = -3,   // TCP connect failed / no HID terminal at the bound index
  kErrSend = -4,
  kErrReceive = -5,
  kErrLocalFile = -6,
  kErrProtocol = -7,      // busy, unexpected reply, CRC, length, JSON ...
  kErrStop = -9,          // terminal's stop tag 0xF7 or the HID stop answer
  kErrBadData = -10,      // reply data unusable (too long, undecodable image)
};

}  // namespace kvq
