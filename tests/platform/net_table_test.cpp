// Finding the owner of a loopback connection in the kernel's TCP table, as
// the service does for every client.
#include "net_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kvq::plat {
namespace {

// Stands in front of the rows because the first line of the table is skipped whatever it contains.
constexpr char kTitles[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
constexpr char kClient[] = "0100007F:D431";
constexpr char kServer[] = "0100007F:1F90";

// The uid is passed as text so that a case can supply one that is not a number.
std::string Row(const char* local, const char* remote, const char* state, const char* uid) {
  return std::string("   3: ") + local + " " + remote + " " + state +
         " 00000000:00000000 00:00000000 00000000 " + uid + "        0 5678 1 0000000000000000 20 4 30 10 -1\n";
}

TEST(NetTable, OwnerIsTheUidOfTheFirstEstablishedRowOfTheConnection) {
  struct Case {
    const char* what;
    std::string rows;
    std::optional<unsigned> owner;
  };
  // State 01 is established, 06 time-wait, 08 close-wait and 0A listening. In a row built by Row
  // the uid starts at offset 76, so cutting at 70 ends inside the field before it.
  const Case cases[] = {
      {"established", Row(kClient, kServer, "01", "65534"), 65534u},
      {"root's", Row(kClient, kServer, "01", "0"), 0u},
      // A closing socket's row names root whoever owned it.
      {"closing", Row(kClient, kServer, "08", "0"), std::nullopt},
      {"listening socket of the server", Row(kServer, "00000000:0000", "0A", "0"), std::nullopt},
      {"the server's end of the connection", Row(kServer, kClient, "01", "0"), std::nullopt},
      {"another client's port", Row("0100007F:D432", kServer, "01", "1000"), std::nullopt},
      {"time-wait row first", Row(kClient, kServer, "06", "0") + Row(kClient, kServer, "01", "1000"), 1000u},
      {"broken row before", "   1: garbage\n" + Row(kClient, kServer, "01", "1000"), 1000u},
      {"row cut before its uid", Row(kClient, kServer, "01", "1000").substr(0, 70), std::nullopt},
      {"uid not a number", Row(kClient, kServer, "01", "x"), std::nullopt},
      {"empty table", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OwnerInNetTable(kTitles + c.rows, kClient, kServer), c.owner);
  }
  // The titles line is never a row.
  EXPECT_EQ(OwnerInNetTable(Row(kClient, kServer, "01", "7"), kClient, kServer), std::nullopt);
}

}  // namespace
}  // namespace kvq::plat
