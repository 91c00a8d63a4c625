/*
 * Queues a file on the user's default CUPS printer with that destination's own options, and tells
 * a missing printer apart from a job that CUPS turned down.
 */
#include <cups/cups.h>

#include "platform/fs.h"
#include "platform/print.h"

namespace kvq::plat {

PrintResult PrintFile(std::string_view gbk_path, const char* title) {
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  PrintResult result = PrintResult::kNoPrinter;
  if (const cups_dest_t* dest = cupsGetDest(nullptr, nullptr, count, dests); dest != nullptr) {
    const std::string native = NativePath(gbk_path);
    // cupsPrintFile2 returns the job id, and 0 when it fails.
    result = cupsPrintFile2(CUPS_HTTP_DEFAULT, dest->name, native.c_str(), title, dest->num_options,
                            dest->options) > 0
                 ? PrintResult::kQueued
                 : PrintResult::kRefused;
  }
  cupsFreeDests(count, dests);
  return result;
}

}  // namespace kvq::plat
