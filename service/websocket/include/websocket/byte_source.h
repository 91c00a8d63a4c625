// Where the server's readers get their bytes: a socket in the service, a
// scripted buffer in tests.
#pragma once
#include <cstddef>

namespace kvq::ws {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Waits for at least one byte and returns how many were stored (at most n);
  // 0 once the peer is gone, the read failed or the wait timed out.
  virtual std::size_t ReadSome(void* data, std::size_t n) = 0;
  // Told before each wait whether the reader stands between messages (the
  // client may rightly stay silent for long) or inside one (the rest is due),
  // and told "between" again as each new message or control frame begins:
  // the step from between to inside is where that unit's deadline starts.
  virtual void SetBetweenMessages(bool between) { (void)between; }
};

}  // namespace kvq::ws
