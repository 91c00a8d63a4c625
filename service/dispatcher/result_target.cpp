/*
 * Decides which client gets each result and keeps results for a while when that client has gone.
 * Begin enters a claim, which Accepted confirms or Refused removes; Deliver finds the entry by
 * type and sends or keeps the frame. Opened hands kept frames to the same client on its new
 * connection, and the timer thread drops them once the grace has run out. mutex_ guards the
 * entries and send_mutex_ the order of frames; where both are needed, send_mutex_ is taken first.
 */
#include "dispatcher/result_target.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "dispatcher/command_rights.h"
#include "platform/thread.h"

namespace kvq::service::dispatch {
namespace {

bool Matches(int ends, int type) {
  // kTerminalOperation stands for each type that holds the terminal; another value matches only
  // itself.
  return ends == kTerminalOperation ? !RunsBesideOperations(type) : ends == type;
}

// A client whose connection is closed, failed or half-closed takes nothing more.
bool Reachable(const std::shared_ptr<ws::Connection>& connection) {
  return connection && connection->IsOpen() && !connection->PeerHasLeft();
}

}  // namespace

ResultTarget::ResultTarget(std::chrono::milliseconds grace) : grace_(grace) {
  timer_ = plat::StartOwnedThread([this] { TimerLoop(); });
}

ResultTarget::~ResultTarget() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so the timer loop cannot miss it between its test and its wait.
    stopping_ = true;
  }
  wake_.notify_all();
  if (timer_.joinable()) timer_.join();
}

void ResultTarget::SetLog(LogLine log) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_ = std::move(log);
}

// Callers hold mutex_, so the log function must not call back into this object.
void ResultTarget::Log(std::string_view line) const {
  if (log_) log_(line);
}

ResultTarget::Claim ResultTarget::Begin(int type, const std::shared_ptr<ws::Connection>& connection,
                                        ClientKey client) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry entry;
  entry.id = next_claim_++;
  entry.type = type;
  entry.client = std::move(client);
  entry.connection = connection;
  entry.connection_id = connection ? connection->Id() : 0;
  entries_.push_back(std::move(entry));
  return entries_.back().id;
}

ResultTarget::Entry* ResultTarget::Find(Claim claim) {
  for (Entry& e : entries_) {
    if (e.id == claim) return &e;
  }
  return nullptr;
}

void ResultTarget::Refused(Claim claim) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.remove_if([claim](const Entry& e) { return e.id == claim; });
}

void ResultTarget::Accepted(Claim claim) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry* started = Find(claim);
  if (started == nullptr) return;
  started->accepted = true;
  const int type = started->type;
  // The library took a new start of this type: the earlier one of the type
  // is over, and so is any earlier operation that held the terminal, since
  // it admits only one at a time.
  entries_.remove_if(
      [&](const Entry& e) { return e.id != claim && e.accepted && e.type == type; });
  // A type that runs beside operations does not hold the terminal, so its start ends nobody else's
  // entry.
  if (RunsBesideOperations(type)) return;
  for (Entry& e : entries_) {
    // Marked done but not erased: a late answer can still reach its owner as OwnerOf's last
    // choice.
    if (e.id != claim && e.accepted && !RunsBesideOperations(e.type)) e.done = true;
  }
}

void ResultTarget::Ended(int ends) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Entry& e : entries_) {
    if (e.accepted && Matches(ends, e.type)) e.done = true;
  }
}

bool ResultTarget::RunningForOthers(int ends, unsigned uid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
    // Claims count from Begin on, accepted or not, and a second client with the same uid is not
    // another user.
    return !e.done && Matches(ends, e.type) && e.client.uid != uid;
  });
}

// Prefers the running entry, then the first start still waiting, then the latest finished one. If
// A's operation is done and B's start of the same type is waiting, the answer goes to B; without B
// it goes to A.
ResultTarget::Entry* ResultTarget::OwnerOf(int type) {
  Entry* running = nullptr;
  Entry* starting = nullptr;
  Entry* last = nullptr;
  for (Entry& e : entries_) {
    if (e.type != type) continue;
    if (!e.accepted) {
      if (starting == nullptr) starting = &e;
    } else if (!e.done) {
      running = &e;
    } else {
      last = &e;
    }
  }
  if (running != nullptr) return running;
  return starting != nullptr ? starting : last;
}

// The first moment of leaving stands, so repeated notices do not prolong the grace. The wake makes
// the timer take the new deadline into account.
void ResultTarget::NoteOwnerLeft(Entry& entry, Clock::time_point now) {
  if (entry.owner_left || entry.orphaned) return;
  entry.owner_left = now;
  wake_.notify_all();
}

void ResultTarget::Drop(Entry& entry, const char* why) {
  // Type and count only: the messages hold customers' documents and biometrics.
  Log(std::string(why) + ": type " + std::to_string(entry.type) + ", " +
      std::to_string(entry.kept.size()) + " 条");
  // The swap releases the deque's storage, which clear() need not do.
  std::deque<std::string>().swap(entry.kept);
}

// Needs mutex_ held. With a grace of 30 s, a client that left at second 10 loses its results at
// second 40.
void ResultTarget::ExpireLocked(Clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    Entry& e = *it;
    if (!e.orphaned && e.owner_left && now - *e.owner_left >= grace_) {
      // The entry stays listed until it is done, so later results still find it and are dropped.
      e.orphaned = true;
      if (!e.kept.empty()) Drop(e, "结果无人接收, 已丢弃");
    }
    // Nothing more will come for it, and nobody is left to take it.
    it = e.orphaned && e.done ? entries_.erase(it) : std::next(it);
  }
}

bool ResultTarget::Deliver(int type, ResultKind kind, JsonOut&& message) {
  // Held for the whole delivery, so results keep their order and Opened cannot send kept frames in
  // between.
  std::lock_guard<std::mutex> sending(send_mutex_);
  std::unique_lock<std::mutex> lock(mutex_);
  const Clock::time_point now = Clock::now();
  ExpireLocked(now);
  Entry* entry = OwnerOf(type);
  if (entry == nullptr) {
    if (kind != ResultKind::kStream) Log("结果不属于任何客户端, 已丢弃: type " + std::to_string(type));
    return false;
  }
  if (kind == ResultKind::kFinal) entry->done = true;
  std::shared_ptr<ws::Connection> owner = entry->connection.lock();
  if (!entry->owner_left && Reachable(owner)) {
    // Released before the write, so a slow client does not hold up the other methods. From here on
    // the entry may vanish; the shared pointer keeps the connection alive.
    lock.unlock();
    return SendFrame(*owner, message.TakeFrame());
  }
  NoteOwnerLeft(*entry, now);
  if (kind == ResultKind::kStream) return false;
  entry->kept.push_back(message.TakeFrame().Joined());
  if (entry->orphaned) Drop(*entry, "结果的客户端已离开, 已丢弃");
  return false;
}

void ResultTarget::Opened(const std::shared_ptr<ws::Connection>& connection, const ClientKey& client) {
  if (!connection) return;
  // Held until the kept frames are out, so a new result cannot overtake them.
  std::lock_guard<std::mutex> sending(send_mutex_);
  std::vector<std::string> frames;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = Clock::now();
    // A client that went away without a close being seen yet has left now.
    for (Entry& e : entries_) {
      if (e.connection_id != connection->Id() && !Reachable(e.connection.lock())) {
        NoteOwnerLeft(e, now);
      }
    }
    // Expiry comes before the handover: a client returning after its grace gets nothing old, even
    // if the timer has not run yet.
    ExpireLocked(now);
    for (Entry& e : entries_) {
      if (e.orphaned || !e.owner_left || !(e.client == client)) continue;
      e.connection = connection;
      e.connection_id = connection->Id();
      e.owner_left.reset();
      for (std::string& f : e.kept) frames.push_back(std::move(f));
      std::deque<std::string>().swap(e.kept);
    }
  }
  for (const std::string& f : frames) connection->SendRaw(f);
}

void ResultTarget::Closed(std::uint64_t connection_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Clock::time_point now = Clock::now();
  for (Entry& e : entries_) {
    // Opened gives an entry the new connection's id, so a late close of the old connection does
    // not touch it.
    if (e.connection_id == connection_id) NoteOwnerLeft(e, now);
  }
}

void ResultTarget::TimerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    std::optional<Clock::time_point> next;
    for (const Entry& e : entries_) {
      if (e.orphaned || !e.owner_left) continue;
      const Clock::time_point end = *e.owner_left + grace_;
      if (!next || end < *next) next = end;
    }
    if (next) {
      // An early wake drops nothing too soon: ExpireLocked compares the times again, and the loop
      // then works out the next deadline afresh.
      wake_.wait_until(lock, *next);
    } else {
      wake_.wait(lock);
    }
    ExpireLocked(Clock::now());
  }
}

}  // namespace kvq::service::dispatch
