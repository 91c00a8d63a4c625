// Picture arguments of the operations that put a picture on the terminal's
// screen (teller photo, payment code, information picture): where the
// picture is, and its bytes for the request. Not part of the operations'
// interface.
#pragma once
#include <string>
#include <string_view>

#include "devicelink/device_session.h"
#include "ops/info_boards.h"

namespace kvq::ops::detail {

// The whole picture file. -6 (with "打开文件<path>错误" for kWithPath) when it
// cannot be opened or read, -6 with "文件为空" when it is empty, -1 when it is
// larger than 1 MiB.
int LoadPicture(DeviceSession& session, const std::string& path, OpenFailureLog log_open,
                std::string* bytes);

// LoadPicture, then Base64 of the bytes.
int LoadPictureBase64(DeviceSession& session, const std::string& path, OpenFailureLog log_open,
                      std::string* base64);

// A picture argument's bytes, in memory: Base64 data decoded, a URL
// downloaded, a file read (LoadPicture), with LoadPicture's checks and codes
// (and -6 when the download fails).
int LoadPictureArgument(DeviceSession& session, std::string_view argument, PictureRule rule,
                        std::string* bytes);

// LoadPictureArgument, then Base64 of the bytes.
int PictureArgumentBase64(DeviceSession& session, std::string_view argument, PictureRule rule,
                          std::string* base64);

}  // namespace kvq::ops::detail
