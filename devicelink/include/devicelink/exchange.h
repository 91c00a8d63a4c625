// One exchange with the terminal at a time, by ownership.
//
// An exchange (link check, request, reply) is claimed from the session's
// ExchangeGate before anything is sent and is held as an ExchangeToken: a
// move-only handle that the method moves into its worker and that the worker
// releases once it is done with the link. While a token is out, every other
// link check is refused as busy and a cancel goes to the exchange that holds
// it. Releasing wakes whoever waits for the end of the exchange (a cancel,
// the device library), so nobody waits for a fixed time.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace kvq {

class ExchangeGate;

class ExchangeToken {
 public:
  ExchangeToken() = default;
  ~ExchangeToken() { Release(); }
  ExchangeToken(ExchangeToken&& other) noexcept;
  ExchangeToken& operator=(ExchangeToken&& other) noexcept;
  ExchangeToken(const ExchangeToken&) = delete;
  ExchangeToken& operator=(const ExchangeToken&) = delete;

  explicit operator bool() const { return gate_ != nullptr; }
  // Ends the exchange; nothing when already released or never claimed.
  void Release();

 private:
  friend class ExchangeGate;
  explicit ExchangeToken(std::shared_ptr<ExchangeGate> gate) : gate_(std::move(gate)) {}
  // The gate, not the session: a token may outlive its session in a worker
  // that ends after the host went away.
  std::shared_ptr<ExchangeGate> gate_;
};

class ExchangeGate : public std::enable_shared_from_this<ExchangeGate> {
 public:
  // Writes the cancel request to the link of the exchange that is out; 0 or
  // the write's error code.
  using CancelWriter = std::function<int()>;

  // A token, or an empty one while another exchange is out or a receive
  // waits on the link.
  ExchangeToken TryClaim();
  bool busy() const;

  // Where a cancel goes. kToHolder: the exchange that is out gets it - at
  // once when it waits for a reply, otherwise as soon as it begins to wait
  // (its request is then on the wire, so the terminal knows what to end);
  // `result` is the write's result (0 while it is still to be written).
  // kIdle: nothing is out; `idle` is claimed for the cancel's own exchange.
  struct CancelRoute {
    bool to_holder = false;
    int result = 0;
    std::uint64_t generation = 0;
    ExchangeToken idle;
  };
  CancelRoute RouteCancel(const CancelWriter& write);
  // Waits until the exchange of `generation` has ended and no receive waits,
  // at most `timeout_ms`. True when it ended.
  bool WaitEnded(std::uint64_t generation, int timeout_ms);
  // Waits until no receive of the exchange of `generation` waits any more
  // (the exchange itself may still be held), at most `timeout_ms`.
  bool WaitReceiveEnded(std::uint64_t generation, int timeout_ms);
  // Waits until no exchange is out and no receive waits, at most `timeout_ms`.
  bool WaitIdle(int timeout_ms);

  // Brackets one receive of the exchange that is out (or of a caller
  // without a token). A cancel held back for this exchange is written on
  // entry; a result of 27 means the terminal answered the cancel.
  void BeginReceive(const CancelWriter& write);
  void EndReceive(int result);

  // Was a cancel routed to the exchange that is out (written or held back)?
  // Its receive then waits only briefly for the terminal's answer, and a
  // receive that ends without one counts as cancelled.
  bool CancelRequested() const;
  // Runs `end` (which makes the exchange's blocked reads fail) when the
  // exchange of `generation` is still out: a cancel whose answer did not
  // come ends the wait itself. True when `end` ran.
  bool ForceEnd(std::uint64_t generation, const std::function<void()>& end);

  // True once after an exchange ended that was sent a cancel it did not see
  // answered: the terminal's answer to it may still be on its way, and the
  // next exchange must not read it as its own.
  bool TakeUnansweredCancel();

  // The link the exchange that is out uses: the mode's link unless its
  // method chose the HID link (the USB-only operations). The choice belongs
  // to the exchange: a new claim starts without it and a release forgets it,
  // so a worker that carries the exchange on keeps it.
  void ChooseHidLink();
  bool hid_link_chosen() const;

 private:
  friend class ExchangeToken;
  void Release();
  void ResetCancelLocked();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  int receiving_ = 0;
  std::uint64_t generation_ = 0;
  bool cancel_requested_ = false;  // routed to the holder
  bool cancel_pending_ = false;   // to be written when the holder begins to wait
  bool cancel_written_ = false;
  bool cancel_answered_ = false;
  bool unanswered_cancel_ = false;
  std::atomic<bool> hid_link_chosen_{false};
};

}  // namespace kvq
