// Message windows: per-thread message queues with their timers, a registry of
// windows by handle and title, and tasks that run a call on another thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform/ui.h"
#include "ui_core.h"

namespace kvq::plat {
namespace ui {

namespace {

using Clock = std::chrono::steady_clock;

// A SendMessage caller (or task sender) waiting for its result; completed
// under the waiting thread's queue lock, which is the lock that thread waits with.
struct SendState {
  // The waiter is the queue of the thread that sends, not of the one that does the work.
  explicit SendState(std::shared_ptr<ThreadQueue> w) : waiter(std::move(w)) {}
  std::shared_ptr<ThreadQueue> waiter;
  bool done = false;
  std::intptr_t result = 0;
};

// Three kinds share this struct: a posted message has a window and no `send`, a sent one has both,
// and a task has no window but a function, with `send` set if someone waits for it.
struct Message {
  std::shared_ptr<Window> window;  // null for a task
  std::uint32_t msg = 0;
  std::uintptr_t wparam = 0;
  std::intptr_t lparam = 0;
  std::shared_ptr<SendState> send;  // null for a posted message
  std::function<void()> task;
};

struct Timer {
  std::shared_ptr<Window> window;
  std::uintptr_t id;
  Clock::duration interval;
  Clock::time_point due;
};

}  // namespace

struct ThreadQueue {
  // Guards all the other members, including the hooks.
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Message> messages;
  std::vector<Timer> timers;
  // One request to leave the loop; the pump that acts on it clears it.
  bool quit = false;
  bool dead = false;  // the thread has ended
  std::function<void()> waker;
  std::function<int(int)> pump;
};

namespace {

// Lock order: registry, then a queue; never two queues at once.
struct Registry {
  std::mutex mu;
  std::map<WindowHandle, std::shared_ptr<Window>> windows;
  // Starts at 1, so 0 is free to mean no window, as FindWindow returns it.
  WindowHandle next = 1;
};

// Never destroyed: detached threads may post while the process exits.
Registry& Reg() {
  static Registry* const r = new Registry;
  return *r;
}

// Takes the waiter's queue lock, so the caller must hold no queue lock of its own. Setting `done`
// under that lock keeps the waiter from missing it between its test and its sleep.
void Complete(const std::shared_ptr<SendState>& s, std::intptr_t result) {
  std::lock_guard lock(s->waiter->mu);
  s->done = true;
  s->result = result;
  s->waiter->cv.notify_all();
}

void CompleteAll(const std::vector<std::shared_ptr<SendState>>& sends) {
  for (auto& s : sends) Complete(s, 0);
}

void ShutDownThread(const std::shared_ptr<ThreadQueue>& q);

// The calling thread's queue. When the thread ends, its windows go away and
// callers still waiting on them get 0, as when a window is destroyed.
struct ThreadState {
  // Shared, so that other threads holding the queue can still lock it after this thread has ended
  // and find it marked dead.
  std::shared_ptr<ThreadQueue> queue = std::make_shared<ThreadQueue>();
  ~ThreadState() { ShutDownThread(queue); }
};

// The queue is made on a thread's first call, so any thread can send, post or wait without being
// set up first.
const std::shared_ptr<ThreadQueue>& Current() {
  thread_local ThreadState state;
  return state.queue;
}

void ShutDownThread(const std::shared_ptr<ThreadQueue>& q) {
  std::vector<std::shared_ptr<SendState>> pending;
  std::vector<std::shared_ptr<Window>> gone;
  {
    Registry& reg = Reg();
    std::lock_guard reg_lock(reg.mu);
    for (auto it = reg.windows.begin(); it != reg.windows.end();) {
      if (it->second->owner == q) {
        it->second->alive = false;
        gone.push_back(it->second);
        it = reg.windows.erase(it);
      } else {
        ++it;
      }
    }
    // Taken while the registry is still locked: no thread can find one of these windows and queue
    // for it in between, and once `dead` is set PushLocked turns new messages away.
    std::lock_guard lock(q->mu);
    q->dead = true;
    for (auto& m : q->messages) {
      if (m.send) pending.push_back(m.send);
    }
    q->messages.clear();
    q->timers.clear();
  }
  // Done after both locks are released, because completing a send locks the queue of another
  // thread.
  CompleteAll(pending);
  for (auto& w : gone) {
    if (w->visible) ForgetVisible(w);
  }
}

// `alive` is guarded by the registry lock. Dispatch asks right before calling the handler, since a
// window may be destroyed after its message was taken off the queue.
bool Alive(const std::shared_ptr<Window>& w) {
  std::lock_guard lock(Reg().mu);
  return w->alive;
}

std::intptr_t CallHandler(const std::shared_ptr<Window>& w, std::uint32_t msg, std::uintptr_t wparam,
                          std::intptr_t lparam) {
  // Painting a visible window is done here and does not reach its handler.
  if (msg == kWmPaint && w->visible) {
    PaintVisible(w);
    return 0;
  }
  return w->handler ? w->handler(msg, wparam, lparam) : 0;
}

// Runs one message with no lock held, so handlers may post, send or destroy windows.
void Dispatch(Message& m) {
  std::intptr_t result = 0;
  try {
    if (m.task) {
      m.task();
    } else if (Alive(m.window)) {
      result = CallHandler(m.window, m.msg, m.wparam, m.lparam);
    }
  } catch (...) {
    // The sender is released with 0 before the exception goes on in this thread; otherwise it
    // would wait for ever.
    if (m.send) Complete(m.send, 0);
    throw;
  }
  if (m.send) Complete(m.send, result);
}

// Queues `m` on `q` (q.mu held by the caller); false when the thread has ended.
bool PushLocked(ThreadQueue& q, Message m) {
  if (q.dead) return false;
  q.messages.push_back(std::move(m));
  q.cv.notify_all();
  return true;
}

// The waker is copied and then called without the lock, so it may itself use the queue.
void RunWaker(const std::shared_ptr<ThreadQueue>& q) {
  std::function<void()> waker;
  {
    std::lock_guard lock(q->mu);
    waker = q->waker;
  }
  if (waker) waker();
}

// Queues `m` for the window's owner; false when the window or its thread is gone.
bool Enqueue(WindowHandle window, Message m, std::shared_ptr<Window>* found = nullptr) {
  std::shared_ptr<ThreadQueue> owner;
  {
    Registry& reg = Reg();
    std::lock_guard reg_lock(reg.mu);
    auto it = reg.windows.find(window);
    if (it == reg.windows.end()) return false;
    if (found != nullptr) *found = it->second;
    // A thread sending to its own window gets the window back but queues nothing; SendMessage then
    // calls the handler itself.
    if (m.send && it->second->owner == m.send->waiter) return true;  // handled directly
    owner = it->second->owner;
    // The registry stays locked until the message is queued. DestroyMessageWindow takes the same
    // locks, so it either runs first and the lookup fails, or runs later and removes this message.
    std::lock_guard lock(owner->mu);
    m.window = it->second;
    if (!PushLocked(*owner, std::move(m))) return false;
  }
  RunWaker(owner);
  return true;
}

// Timers of `q` that are due now (q.mu held); each is re-armed from now, so a
// late thread gets one tick, not a burst.
std::vector<Message> TakeDueTimersLocked(ThreadQueue& q) {
  std::vector<Message> due;
  const Clock::time_point now = Clock::now();
  for (Timer& t : q.timers) {
    if (t.due <= now) {
      due.push_back(Message{t.window, kWmTimer, t.id, 0, nullptr, nullptr});
      // With an interval of 100 ms, a thread that looks 350 ms late sends one tick and is next due
      // 100 ms from now.
      t.due = now + t.interval;
    }
  }
  return due;
}

std::optional<Clock::time_point> NextDueLocked(const ThreadQueue& q) {
  std::optional<Clock::time_point> next;
  for (const Timer& t : q.timers) {
    if (!next || t.due < *next) next = t.due;
  }
  return next;
}

// Handles the messages queued now, then the due timers; q.mu is held on entry and exit.
int DispatchReadyLocked(ThreadQueue& q, std::unique_lock<std::mutex>& lock) {
  int handled = 0;
  // What is queued now; messages that handlers post wait for the next call.
  for (std::size_t n = q.messages.size(); n > 0 && !q.messages.empty(); --n) {
    // The message leaves the queue before the lock is released, because a handler may pump
    // messages itself. If 3 are queued and the first handler's own pump takes the other 2, the
    // loop finds the queue empty and stops.
    Message m = std::move(q.messages.front());
    q.messages.pop_front();
    lock.unlock();
    Dispatch(m);
    ++handled;
    lock.lock();
  }
  // Collected into a list first, since a handler may add or remove timers while the lock is
  // released.
  std::vector<Message> timers = TakeDueTimersLocked(q);
  for (Message& m : timers) {
    lock.unlock();
    Dispatch(m);
    ++handled;
    lock.lock();
  }
  return handled;
}

// Waits on `q` for its condition, until the next timer at the latest (and
// `until` when given). q.mu held.
template <typename Pred>
void WaitLocked(ThreadQueue& q, std::unique_lock<std::mutex>& lock, Pred ready,
                std::optional<Clock::time_point> until = std::nullopt) {
  std::optional<Clock::time_point> next = NextDueLocked(q);
  // The earlier of the two limits wins. Returning does not mean that `ready` holds, so callers
  // look again for messages and timers.
  if (until && (!next || *until < *next)) next = until;
  if (next) {
    q.cv.wait_until(lock, *next, ready);
  } else {
    q.cv.wait(lock, ready);
  }
}

// Waits for `state`, handling the messages other threads send to the
// caller's windows (and tasks they send), so two threads sending to each
// other do not dead-lock.
template <typename Done>
void WaitHandlingSent(const std::shared_ptr<ThreadQueue>& me, Done done) {
  std::unique_lock lock(me->mu);
  for (;;) {
    if (done()) return;
    // Picks the first message somebody is waiting for. Posted ones are skipped and keep their
    // order for the next pump. If A sends to B and B's handler sends back to A, A runs that
    // message here, which frees B to finish and then frees A.
    auto it = me->messages.begin();
    while (it != me->messages.end() && !it->send) ++it;
    if (it != me->messages.end()) {
      Message m = std::move(*it);
      me->messages.erase(it);
      lock.unlock();
      Dispatch(m);
      lock.lock();
      // The handler may have changed the queue or met the condition, so both are checked from the
      // start.
      continue;
    }
    // No time limit: timers do not fire during this wait. A new message, a completed send or Wake
    // ends the sleep.
    me->cv.wait(lock);
  }
}

std::intptr_t WaitForSend(const std::shared_ptr<ThreadQueue>& me, const std::shared_ptr<SendState>& state) {
  WaitHandlingSent(me, [&] { return state->done; });
  // Read without the lock, which is fine once `done` was seen under it: the result was written in
  // the same locked step.
  return state->result;
}

}  // namespace

std::shared_ptr<ThreadQueue> CurrentQueue() { return Current(); }

// The pointer keeps the object alive but not registered; the window may be destroyed right after
// this returns.
std::shared_ptr<Window> LookUp(WindowHandle window) {
  Registry& reg = Reg();
  std::lock_guard lock(reg.mu);
  auto it = reg.windows.find(window);
  return it == reg.windows.end() ? nullptr : it->second;
}

WindowHandle Register(std::shared_ptr<Window> window) {
  Registry& reg = Reg();
  std::lock_guard lock(reg.mu);
  // Read before the pointer is moved into the map. If the handle is already registered, the
  // existing entry stays.
  const WindowHandle h = window->handle;
  reg.windows.emplace(h, std::move(window));
  return h;
}

void SetTitle(WindowHandle window, const std::string& title) {
  Registry& reg = Reg();
  // FindWindow compares titles under this lock, so they are changed under it too.
  std::lock_guard lock(reg.mu);
  auto it = reg.windows.find(window);
  if (it != reg.windows.end()) it->second->title = title;
}

bool SendTask(const std::shared_ptr<ThreadQueue>& q, std::function<void()> task) {
  const std::shared_ptr<ThreadQueue>& me = Current();
  // On the target thread itself the task runs inline, ahead of whatever is queued.
  if (q == me) {
    task();
    return true;
  }
  auto state = std::make_shared<SendState>(me);
  {
    std::lock_guard lock(q->mu);
    // False means the thread has ended and the task was not run. True means it ran to its end or
    // threw, as Dispatch completes the send in both cases.
    if (!PushLocked(*q, Message{nullptr, 0, 0, 0, state, std::move(task)})) return false;
  }
  RunWaker(q);
  WaitForSend(me, state);
  return true;
}

// Queues even when called on the target thread, so the task runs at a later dispatch and not
// inside this call.
bool PostTask(const std::shared_ptr<ThreadQueue>& q, std::function<void()> task) {
  {
    std::lock_guard lock(q->mu);
    if (!PushLocked(*q, Message{nullptr, 0, 0, 0, nullptr, std::move(task)})) return false;
  }
  RunWaker(q);
  return true;
}

// Unlike the wait in SendMessage, this one also handles posted messages and timers. `done` is
// called with the queue lock held, so it must not touch the queue.
void WaitModal(const std::function<bool()>& done) {
  const std::shared_ptr<ThreadQueue>& me = Current();
  std::unique_lock lock(me->mu);
  while (!done()) {
    if (DispatchReadyLocked(*me, lock) > 0) continue;
    WaitLocked(*me, lock, [&] { return done() || !me->messages.empty(); });
  }
}

void Wake(const std::shared_ptr<ThreadQueue>& q) {
  {
    // Locking after the caller has changed its condition closes the gap in which the waiter has
    // tested it but is not yet asleep.
    std::lock_guard lock(q->mu);
    q->cv.notify_all();
  }
  RunWaker(q);
}

void SetLoopHooks(const std::shared_ptr<ThreadQueue>& q, std::function<void()> waker,
                  std::function<int(int)> pump) {
  std::lock_guard lock(q->mu);
  q->waker = std::move(waker);
  q->pump = std::move(pump);
}

int DispatchReady(const std::shared_ptr<ThreadQueue>& q) {
  std::unique_lock lock(q->mu);
  return DispatchReadyLocked(*q, lock);
}

bool HasWork(const std::shared_ptr<ThreadQueue>& q) {
  std::lock_guard lock(q->mu);
  if (!q->messages.empty()) return true;
  std::optional<Clock::time_point> next = NextDueLocked(*q);
  return next && *next <= Clock::now();
}

int MsUntilNextTimer(const std::shared_ptr<ThreadQueue>& q) {
  std::lock_guard lock(q->mu);
  std::optional<Clock::time_point> next = NextDueLocked(*q);
  if (!next) return -1;
  // Rounded up: with 0.4 ms left the result is 1. Rounding down would give 0 and make the GLib
  // loop spin until the timer is due. Overdue timers give 0, and no timer gives -1.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

bool TakeQuit(const std::shared_ptr<ThreadQueue>& q) {
  std::lock_guard lock(q->mu);
  const bool quit = q->quit;
  q->quit = false;
  return quit;
}

void SetTimer(const std::shared_ptr<Window>& window, std::uintptr_t id, int interval_ms) {
  ThreadQueue& q = *window->owner;
  {
    std::lock_guard lock(q.mu);
    // An interval of 0 or less becomes 1 ms; otherwise the timer would be due again the moment it
    // was re-armed.
    const auto interval = std::chrono::milliseconds(std::max(interval_ms, 1));
    auto it = std::find_if(q.timers.begin(), q.timers.end(),
                           [&](const Timer& t) { return t.window == window && t.id == id; });
    // Window and id together name a timer, so setting it again restarts it with the new interval
    // and adds no second one.
    if (it != q.timers.end()) {
      it->interval = interval;
      it->due = Clock::now() + interval;
    } else {
      q.timers.push_back(Timer{window, id, interval, Clock::now() + interval});
    }
    q.cv.notify_all();
  }
  // Lets a thread asleep in its own loop work out its sleep again with the new timer.
  RunWaker(window->owner);
}

bool KillTimer(const std::shared_ptr<Window>& window, std::uintptr_t id) {
  ThreadQueue& q = *window->owner;
  std::lock_guard lock(q.mu);
  const auto before = q.timers.size();
  std::erase_if(q.timers, [&](const Timer& t) { return t.window == window && t.id == id; });
  return q.timers.size() != before;
}

}  // namespace ui

using ui::Current;
using ui::Message;
using ui::Reg;
using ui::Registry;
using ui::SendState;
using ui::ThreadQueue;

WindowHandle CreateMessageWindow(const std::string& title, MessageHandler handler) {
  // The calling thread becomes the owner: it alone runs the handler, and the window goes away when
  // that thread ends.
  const std::shared_ptr<ThreadQueue>& q = Current();
  Registry& reg = Reg();
  std::lock_guard lock(reg.mu);
  WindowHandle h = reg.next++;
  reg.windows.emplace(h, std::make_shared<ui::Window>(h, title, std::move(handler), q));
  return h;
}

namespace ui {
// Draws on the same counter as CreateMessageWindow, so windows added through Register get handles
// that do not collide.
WindowHandle NextHandle() {
  Registry& reg = Reg();
  std::lock_guard lock(reg.mu);
  return reg.next++;
}
}  // namespace ui

void DestroyMessageWindow(WindowHandle window) {
  std::vector<std::shared_ptr<SendState>> pending;
  std::shared_ptr<ui::Window> w;
  {
    Registry& reg = Reg();
    std::lock_guard reg_lock(reg.mu);
    auto it = reg.windows.find(window);
    if (it == reg.windows.end()) return;
    w = it->second;
    // Covers a message already taken off the queue but not yet run: Dispatch finds the window dead
    // and skips the handler.
    w->alive = false;
    reg.windows.erase(it);
    std::lock_guard lock(w->owner->mu);
    auto& msgs = w->owner->messages;
    for (auto m = msgs.begin(); m != msgs.end();) {
      if (m->window == w) {
        // Senders still waiting on this window are gathered here and get 0 below, once both locks
        // are released.
        if (m->send) pending.push_back(m->send);
        m = msgs.erase(m);
      } else {
        ++m;
      }
    }
    std::erase_if(w->owner->timers, [&](const ui::Timer& t) { return t.window == w; });
  }
  CompleteAll(pending);
  if (w->visible) ui::ForgetVisible(w);
}

WindowHandle FindWindow(const std::string& title) {
  Registry& reg = Reg();
  std::lock_guard lock(reg.mu);
  // The map is ordered by handle, so of several windows with the same title the one with the
  // lowest handle is found.
  for (auto& [h, w] : reg.windows) {
    if (w->title == title) return h;
  }
  return 0;
}

bool IsWindow(WindowHandle window) {
  Registry& reg = Reg();
  std::lock_guard lock(reg.mu);
  return reg.windows.count(window) != 0;
}

bool PostMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
  return ui::Enqueue(window, Message{nullptr, msg, wparam, lparam, nullptr, nullptr});
}

std::intptr_t SendMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wparam,
                          std::intptr_t lparam) {
  const std::shared_ptr<ThreadQueue>& me = Current();
  auto state = std::make_shared<SendState>(me);
  std::shared_ptr<ui::Window> target;
  // Returns 0 when the window or its thread is gone, which a caller cannot tell from a handler
  // that returned 0.
  if (!ui::Enqueue(window, Message{nullptr, msg, wparam, lparam, state, nullptr}, &target)) return 0;
  if (target->owner == me) {
    // On the owner thread the handler runs at once.
    if (!ui::Alive(target)) return 0;
    return ui::CallHandler(target, msg, wparam, lparam);
  }
  return ui::WaitForSend(me, state);
}

int PumpMessages(int timeout_ms) {
  const std::shared_ptr<ThreadQueue>& me = Current();
  std::unique_lock lock(me->mu);
  if (me->pump) {
    std::function<int(int)> pump = me->pump;
    // The hook locks the queue itself, so the lock is released before the call.
    lock.unlock();
    return pump(timeout_ms);
  }
  auto ready = [&] { return me->quit || !me->messages.empty(); };
  if (timeout_ms < 0) {
    int handled = 0;
    for (;;) {
      // Checked before each round, so messages still queued when quit is seen stay there for the
      // next pump.
      if (me->quit) {
        me->quit = false;
        return handled;
      }
      const int n = ui::DispatchReadyLocked(*me, lock);
      handled += n;
      if (n == 0) ui::WaitLocked(*me, lock, ready);
    }
  }
  // A positive timeout waits for a message, a quit or the next timer, then does a single pass.
  // With 0 only that pass is done.
  if (timeout_ms > 0 && !ready()) {
    ui::WaitLocked(*me, lock, ready, ui::Clock::now() + std::chrono::milliseconds(timeout_ms));
  }
  return ui::DispatchReadyLocked(*me, lock);
}

// Any window of the thread will do; the request goes to its owner's loop and not to the window.
void QuitMessageLoop(WindowHandle thread_of_window) {
  std::shared_ptr<ThreadQueue> owner;
  {
    Registry& reg = Reg();
    std::lock_guard reg_lock(reg.mu);
    auto it = reg.windows.find(thread_of_window);
    if (it == reg.windows.end()) return;
    owner = it->second->owner;
    std::lock_guard lock(owner->mu);
    owner->quit = true;
    owner->cv.notify_all();
  }
  ui::RunWaker(owner);
}

struct WaitableFlag::State {
  std::mutex mu;
  std::shared_ptr<ThreadQueue> waiter;  // the thread in Wait()
  std::atomic<bool> set{false};
};

WaitableFlag::WaitableFlag() : state_(std::make_shared<State>()) {}

void WaitableFlag::Set() {
  // Set before the waiter is read, while Wait stores the waiter before it tests the flag. So
  // either Set finds the thread to wake or Wait finds the flag already set.
  state_->set.store(true);
  std::shared_ptr<ThreadQueue> waiter;
  {
    std::lock_guard lock(state_->mu);
    waiter = state_->waiter;
  }
  if (waiter) ui::Wake(waiter);
}

void WaitableFlag::Wait() {
  const std::shared_ptr<ThreadQueue>& me = Current();
  {
    std::lock_guard lock(state_->mu);
    // There is room for one waiter: a second thread calling Wait takes the place of the first.
    state_->waiter = me;
  }
  // Messages sent to this thread are handled during the wait and posted ones stay queued. The flag
  // is not cleared, so a later Wait returns at once.
  ui::WaitHandlingSent(me, [this] { return state_->set.load(); });
}

}  // namespace kvq::plat
