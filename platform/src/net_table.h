// Reading the kernel's table of TCP sockets (/proc/net/tcp and tcp6): a line
// of column titles, then one row per socket with its local and remote
// endpoints ("ADDR:PORT" in hexadecimal), state and owner's uid.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kvq::plat {

// The uid of the established connection from `local` to `remote` (endpoints
// spelled as the table spells them) in the table's text; nullopt when the
// table has no such row.
std::optional<unsigned> OwnerInNetTable(std::string_view table, const std::string& local,
                                        const std::string& remote);

}  // namespace kvq::plat
