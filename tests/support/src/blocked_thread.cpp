#include "test_support/blocked_thread.h"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace kvq::testsupport {

BlockedThreadProbe BlockedThreadProbe::OfThisThread() {
  // The proc file system names the calling thread "<pid>/task/<tid>".
  BlockedThreadProbe probe;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/thread-self", ec);
  if (!ec) probe.stat_ = std::filesystem::path("/proc") / self / "stat";
  return probe;
}

bool BlockedThreadProbe::Blocked() const {
  std::ifstream in(stat_);
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // "<tid> (<name>) <state> ...": the name may hold spaces and parentheses,
  // the state follows the last closing one. S: interruptible sleep,
  // D: uninterruptible sleep.
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  const char state = stat[close + 2];
  return state == 'S' || state == 'D';
}

bool BlockedThreadProbe::WaitUntilBlocked(std::chrono::milliseconds deadline) const {
  if (stat_.empty()) return false;
  return WaitUntil([this] { return Blocked(); }, deadline);
}

}  // namespace kvq::testsupport
