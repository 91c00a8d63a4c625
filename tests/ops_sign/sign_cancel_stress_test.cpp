// A cancel at any moment of an operation's life - before its link check,
// between its request and its worker's first read, while it waits, after its
// answer, or while nothing runs - ends that operation or does nothing. It
// never blocks, never leaves a second reader on the link, and the next
// operation finds the link clean.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "common/result_codes.h"
#include "test_support/sign_link.h"

namespace kvq::signtest {
namespace {

constexpr int kRounds = 500;  // per transport: 1,000 cancels in all
constexpr auto kDeadline = std::chrono::seconds(20);

class CancelStressTest : public testing::TestWithParam<sim::Transport> {
 protected:
  CancelStressTest() : link_({GetParam(), true}) {
    doc_ = link_.temp().File("doc.pdf");
    WriteFile(doc_, "%PDF-1.4 to confirm");
    // The customer confirms after 0 to 3 ms, or is cancelled first.
    link_.sim().SetHandler(tag::kPdfConfirm, [this](const sim::Request& q, sim::Responder& a) {
      if (a.WaitForCustomer(customer_ms_.load()).proceeded()) a.SendTag(q.tag);
    });
  }

  SignLink link_;
  std::string doc_;
  std::atomic<int> customer_ms_{0};
};

TEST_P(CancelStressTest, EveryOperationEndsAndTheNextOneWorks) {
  std::mt19937 random(20261214u + static_cast<unsigned>(GetParam()));
  const ops::SessionPtr& session = link_.session();
  int started = 0, refused = 0, confirmed = 0, cancelled_silently = 0;

  for (int round = 0; round < kRounds; ++round) {
    customer_ms_ = static_cast<int>(random() % 4);
    const auto cancel_after = std::chrono::microseconds(random() % 4000);
    const bool cancel_first = random() % 8 == 0;  // before the operation starts at all

    auto events = std::make_shared<std::atomic<int>>(0);
    auto codes = std::make_shared<std::atomic<int>>(0);
    std::promise<void> go;
    std::shared_future<void> ready = go.get_future().share();
    auto cancel = std::async(std::launch::async, [&, ready] {
      ready.wait();
      std::this_thread::sleep_for(cancel_after);  // the random moment
      return session->Cancel();
    });
    if (cancel_first) {
      go.set_value();
      std::this_thread::sleep_for(cancel_after / 2);
    }
    const int rc = ops::DoPDFConfirm(session, doc_, 20, [events, codes](int code) {
      codes->store(code);
      events->fetch_add(1);
    });
    if (!cancel_first) go.set_value();

    ASSERT_EQ(cancel.wait_for(kDeadline), std::future_status::ready) << "cancel blocked, round " << round;
    const int cancel_rc = cancel.get();
    EXPECT_TRUE(cancel_rc == kOk || cancel_rc == kErrProtocol || cancel_rc == kErrSend)
        << "round " << round << ": cancel gave " << cancel_rc;

    if (rc != kOk) {
      // Ended with a code: refused while the cancel held the link.
      EXPECT_EQ(rc, kErrProtocol) << "round " << round;
      ++refused;
    } else {
      ++started;
      // The worker ends: with its event, or silently after the cancel.
      ASSERT_TRUE(session->WaitIdle(static_cast<int>(std::chrono::milliseconds(kDeadline).count())))
          << "operation never ended, round " << round;
      const auto until = std::chrono::steady_clock::now() + kDeadline;
      while (session->running_workers() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
      ASSERT_EQ(session->running_workers(), 0u) << "round " << round;
      ASSERT_LE(events->load(), 1) << "round " << round;
      if (events->load() == 1) {
        EXPECT_EQ(codes->load(), kOk) << "round " << round;
        ++confirmed;
      } else {
        ++cancelled_silently;
      }
    }
    // Nothing is left on the link: the next exchange reads its own answer.
    ASSERT_EQ(session->CheckLink().result, kOk)
        << "link not clean after round " << round << ", rc " << rc << "\n"
        << link_.LogText().substr(link_.LogText().size() > 1500 ? link_.LogText().size() - 1500 : 0);
  }
  // The random moments reached both outcomes of a started operation.
  EXPECT_GT(confirmed, 0);
  EXPECT_GT(cancelled_silently, 0);
  RecordProperty("started", started);
  RecordProperty("refused", refused);
  RecordProperty("confirmed", confirmed);
  RecordProperty("cancelled", cancelled_silently);
}

INSTANTIATE_TEST_SUITE_P(Transports, CancelStressTest,
                         testing::Values(sim::Transport::kTcp, sim::Transport::kHid),
                         [](const auto& param_info) {
                           return param_info.param == sim::Transport::kTcp ? "Tcp" : "Hid";
                         });

}  // namespace
}  // namespace kvq::signtest
