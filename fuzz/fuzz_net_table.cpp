// The kernel's TCP socket table as the service reads it to find the user
// behind a loopback connection. The fuzzer's text comes first; a row of the
// connection looked for, owned by a uid taken from the input, follows it.
// The owner found is that of the first established row of the connection,
// wherever it is, and a row not ending its line never hides the next one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "net_table.h"

using namespace kvq;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::uint32_t uid = in.Le32();
  const std::uint8_t form = in.Byte();
  const std::string local = (form & 1) != 0 ? "0100007F:D431" : "0000000000000000FFFF00000100007F:D431";
  const std::string remote = (form & 1) != 0 ? "0100007F:1F90" : "0000000000000000FFFF00000100007F:1F90";
  const std::string garbage(in.Rest());

  (void)plat::OwnerInNetTable(garbage, local, remote);

  char row[256];
  std::snprintf(row, sizeof row,
                "  %u: %s %s 01 00000000:00000000 00:00000000 00000000 %5u        0 4242 1 0 20 4 30 10 -1\n",
                form, local.c_str(), remote.c_str(), uid);
  // Titles, the fuzzer's rows (ended by a newline), then the row looked for.
  std::string table = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  table += garbage;
  table += '\n';
  const std::optional<unsigned> earlier = plat::OwnerInNetTable(table, local, remote);
  table += row;
  const std::optional<unsigned> found = plat::OwnerInNetTable(table, local, remote);
  if (!found || (earlier ? *found != *earlier : *found != uid)) std::abort();
  return 0;
}
