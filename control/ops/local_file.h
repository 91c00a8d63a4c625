// A caller's local file read whole into memory for a request to the
// terminal (a document to sign, a file to upload).
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "devicelink/device_session.h"

namespace kvq::ops::detail {

// 0, or -6 for a file that does not open as a regular file, is empty ("文件为空"
// logged), is larger than one request may carry or cannot be read whole.
int ReadLocalFile(DeviceSession& session, std::string_view path, std::vector<std::uint8_t>* out);

}  // namespace kvq::ops::detail
