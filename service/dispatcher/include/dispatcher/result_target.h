// Who receives the results of long-running commands. Every started operation
// belongs to the client that started it: its user, its page's Origin (empty
// for a native client) and its connection. Its result messages go to that
// connection only. When that client has gone, the operation waits a short
// grace period for the next connection of the same user and Origin to open
// (a reloaded page) and then belongs to it, with the messages that came
// meanwhile; without one, those messages are dropped and later ones are
// never sent to anyone. A client that was already connected (a second tab,
// another user, another site) never takes another's results.
//
// The library's callbacks carry no context, but each callback belongs to one
// command type and the library runs one terminal operation at a time, so an
// operation is known by its type: the claim of the start the library accepted
// last. Written by the dispatcher on client threads; read by completion
// callbacks on the library's threads; the grace periods end on a thread of
// the target's own.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "dispatcher/json_out.h"
#include "websocket/connection.h"

namespace kvq::service::dispatch {

// Who a connection's client is, as ownership of results sees it.
struct ClientKey {
  unsigned uid = 0;
  std::string origin;  // empty for a client that sent none

  bool operator==(const ClientKey&) const = default;
};

// How a message stands in its operation.
enum class ResultKind {
  kFinal,         // the operation's result
  kIntermediate,  // more follows (56's code 1)
  kStream,        // one of many while it runs (the preview's data); not kept for a reload
};

inline constexpr std::chrono::milliseconds kDefaultResultGrace{15000};

class ResultTarget {
 public:
  using Claim = std::uint64_t;
  using LogLine = std::function<void(std::string_view gbk_line)>;

  explicit ResultTarget(std::chrono::milliseconds grace = kDefaultResultGrace);
  ~ResultTarget();
  ResultTarget(const ResultTarget&) = delete;
  ResultTarget& operator=(const ResultTarget&) = delete;

  // Where lines about dropped results go (none by default).
  void SetLog(LogLine log);

  // Recorded before the library is asked to start `type` for the client on
  // `connection`, since the library may call back before the call returns.
  Claim Begin(int type, const std::shared_ptr<ws::Connection>& connection, ClientKey client);
  // The library refused the start: the claim is gone.
  void Refused(Claim claim);
  // The library accepted the start: earlier operations of the same type, and
  // (for a terminal operation) the earlier terminal operations, are over.
  void Accepted(Claim claim);
  // The running operations `ends` names (a type, or kTerminalOperation) ended
  // without a result: a cancel or a stop succeeded.
  void Ended(int ends);

  // A result message of `type`: sent to its owner, or kept for the grace
  // period while the owner is away. False when nobody took it (yet).
  bool Deliver(int type, ResultKind kind, JsonOut&& message);

  // A client completed its handshake: it takes over the operations of a
  // client of the same user and Origin that left within the grace period.
  void Opened(const std::shared_ptr<ws::Connection>& connection, const ClientKey& client);
  // A client is gone: its operations wait for a reload.
  void Closed(std::uint64_t connection_id);

  // True when an operation that `ends` names is still running for a user
  // other than `uid` (or being started for one).
  bool RunningForOthers(int ends, unsigned uid) const;

 private:
  struct Entry {
    Claim id = 0;
    int type = 0;
    bool accepted = false;
    bool done = false;  // its result came, or it ended otherwise
    ClientKey client;
    std::weak_ptr<ws::Connection> connection;
    std::uint64_t connection_id = 0;
    bool orphaned = false;  // nobody took it over in time: its messages go nowhere
    std::optional<std::chrono::steady_clock::time_point> owner_left;
    std::deque<std::string> kept;  // whole frames, waiting for a reload
  };
  using Clock = std::chrono::steady_clock;

  Entry* Find(Claim claim);
  // The operation a message of `type` belongs to: the accepted one still
  // running, else a start still in the library's hands (its result came
  // first), else the last accepted one.
  Entry* OwnerOf(int type);
  void NoteOwnerLeft(Entry& entry, Clock::time_point now);
  void ExpireLocked(Clock::time_point now);
  void Drop(Entry& entry, const char* why);
  void TimerLoop();
  void Log(std::string_view line) const;

  const std::chrono::milliseconds grace_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::list<Entry> entries_;  // in start order
  Claim next_claim_ = 1;
  bool stopping_ = false;
  LogLine log_;
  // Held while a message is sent, so that messages of one operation reach a
  // reloaded page in the order they came.
  std::mutex send_mutex_;
  std::thread timer_;
};

}  // namespace kvq::service::dispatch
