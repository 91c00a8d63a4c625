/*
 * Binds loopback at port 0 and confirms that a port was assigned.
 */
#include "test_support/ports.h"

namespace kvq::testsupport {

bool ListenOnAnyPort(plat::TcpListener& listener) {
  return listener.Listen("127.0.0.1", 0) && listener.Port() != 0;
}

}  // namespace kvq::testsupport
