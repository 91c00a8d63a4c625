/*
 * Plays scripted sequences of connections against a PeerQuota and checks which users count as
 * privileged. Take, Refused and Give build the steps of a row, and the loop feeds them in order to
 * a quota made for that row, so each answer depends only on the steps before it in the same row.
 */
#include "dispatcher/peer_quota.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/identity.h"

namespace kvq::service::dispatch {
namespace {

// Users that are neither root nor whoever runs the test.
constexpr unsigned kAlice = 40001;
constexpr unsigned kBob = 40002;
constexpr unsigned kCarol = 40003;

struct Step {
  bool take;                    // else give back
  std::uint64_t id;             // the connection
  std::optional<unsigned> uid;  // taken for
  bool admitted;                // what Take must answer
};
Step Take(std::uint64_t id, std::optional<unsigned> uid) { return {true, id, uid, true}; }
Step Refused(std::uint64_t id, std::optional<unsigned> uid) { return {true, id, uid, false}; }
// The loop reads only the id of such a step; the user and the answer are fillers.
Step Give(std::uint64_t id) { return {false, id, std::nullopt, false}; }

struct Case {
  const char* name;
  PeerLimits limits;
  std::vector<Step> steps;
};

// Take and Give over rows of steps; each row starts from an empty quota.
TEST(PeerQuotaTest, BoundsEachUserAndKeepsTheReserve) {
  // Limits read as per user, total, reserve. With {3, 6, 2}, users other than root may hold 6 - 2
  // = 4 places, so Carol is refused as the fifth while root still gets two. After Give(3) she is
  // admitted although 5 places are in use, as ordinary users hold only 3 of them. With {10, 4,
  // 10}, the reserve counts as 2, half the total.
  const Case cases[] = {
      {"one user's share, given back",
       {2, 100, 0},
       {Take(1, kAlice), Take(2, kAlice), Refused(3, kAlice), Take(4, kBob),
        Give(1), Take(5, kAlice), Refused(6, kAlice)}},
      {"the reserve is for root only",
       {3, 6, 2},
       {Take(1, kAlice), Take(2, kAlice), Take(3, kBob), Take(4, kBob), Refused(5, kCarol),
        Take(6, 0u), Take(7, 0u), Give(3), Take(8, kCarol)}},
      {"root is bound by the total alone",
       {1, 8, 2},
       {Take(1, 0u), Take(2, 0u), Take(3, 0u), Take(4, 0u), Take(5, kAlice), Take(6, kBob)}},
      {"a reserve beyond half the total leaves the other half",
       {10, 4, 10},
       {Take(1, kAlice), Take(2, kBob), Refused(3, kCarol)}},
      {"peers of unknown users share one share",
       {2, 100, 0},
       {Take(1, std::nullopt), Take(2, std::nullopt), Refused(3, std::nullopt), Take(4, kAlice)}},
      {"giving back what was never taken changes nothing",
       {1, 100, 0},
       {Take(1, kAlice), Give(9), Give(9), Refused(2, kAlice), Give(1), Give(1),
        Take(3, kAlice)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeerQuota quota(c.limits, nullptr);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.take) {
        EXPECT_EQ(quota.Take(step.id, step.uid), step.admitted) << "step " << i;
      } else {
        quota.Give(step.id);
      }
    }
  }
}

TEST(PeerQuotaTest, RootAndTheServiceUserArePrivileged) {
  EXPECT_TRUE(PeerQuota::IsPrivileged(0u));
  // The test process stands in for the service here, so kAlice must differ from the user running
  // the tests.
  EXPECT_TRUE(PeerQuota::IsPrivileged(plat::ProcessUid()));
  EXPECT_FALSE(PeerQuota::IsPrivileged(kAlice));
  EXPECT_FALSE(PeerQuota::IsPrivileged(std::nullopt));
}

}  // namespace
}  // namespace kvq::service::dispatch
