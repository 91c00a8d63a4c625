// Local servers of a test bind port 0 and read the port back; nothing picks a
// "free" port first and binds it later (another process may take it between).
#pragma once
#include <cstdint>

#include "platform/net.h"

namespace kvq::testsupport {

// Listens on 127.0.0.1 at a port the system picks. False when it cannot.
bool ListenOnAnyPort(plat::TcpListener& listener);

}  // namespace kvq::testsupport
