// Printing a file on the desktop's default printer (the print system's
// queue named as the default).
#pragma once
#include <string_view>

namespace kvq::plat {

enum class PrintResult {
  kQueued,     // the print system accepted the job; it holds its own copy of the file
  kNoPrinter,  // no print system answers, or it has no default printer
  kRefused,    // the print system would not take the file
};

// `gbk_path` is mapped as the file system seam maps paths. `title` names the
// job in the queue.
PrintResult PrintFile(std::string_view gbk_path, const char* title);

}  // namespace kvq::plat
