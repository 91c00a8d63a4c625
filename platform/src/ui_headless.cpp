// Message windows without a display: per-thread message queues, a registry
// of windows by handle and title, and message boxes written to stderr.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "platform/text.h"
#include "platform/ui.h"

namespace kvq::plat {

namespace {

struct ThreadQueue;

// A SendMessage caller waiting for its result; completed under the waiting
// thread's queue lock, which is the lock that thread waits with.
struct SendState {
  explicit SendState(std::shared_ptr<ThreadQueue> w) : waiter(std::move(w)) {}
  std::shared_ptr<ThreadQueue> waiter;
  bool done = false;
  std::intptr_t result = 0;
};

struct Window {
  Window(WindowHandle h, std::string t, MessageHandler fn, std::shared_ptr<ThreadQueue> q)
      : handle(h), title(std::move(t)), handler(std::move(fn)), owner(std::move(q)) {}
  const WindowHandle handle;
  const std::string title;
  const MessageHandler handler;
  const std::shared_ptr<ThreadQueue> owner;
  bool alive = true;  // guarded by the registry lock
};

struct Message {
  std::shared_ptr<Window> window;
  std::uint32_t msg;
  std::uintptr_t wparam;
  std::intptr_t lparam;
  std::shared_ptr<SendState> send;  // null for a posted message
};

struct ThreadQueue {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Message> messages;
  bool quit = false;
  bool dead = false;  // the thread has ended
};

// Lock order: registry, then a queue; never two queues at once.
struct Registry {
  std::mutex mu;
  std::map<WindowHandle, std::shared_ptr<Window>> windows;
  WindowHandle next = 1;
};

// Never destroyed: detached threads may post while the process exits.
Registry& Reg() {
  static Registry* const r = new Registry;
  return *r;
}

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
  std::shared_ptr<ThreadQueue> queue = std::make_shared<ThreadQueue>();
  ~ThreadState() { ShutDownThread(queue); }
};

const std::shared_ptr<ThreadQueue>& Current() {
  thread_local ThreadState state;
  return state.queue;
}

void ShutDownThread(const std::shared_ptr<ThreadQueue>& q) {
  std::vector<std::shared_ptr<SendState>> pending;
  {
    Registry& reg = Reg();
    std::lock_guard reg_lock(reg.mu);
    for (auto it = reg.windows.begin(); it != reg.windows.end();) {
      if (it->second->owner == q) {
        it->second->alive = false;
        it = reg.windows.erase(it);
      } else {
        ++it;
      }
    }
    std::lock_guard lock(q->mu);
    q->dead = true;
    for (auto& m : q->messages) {
      if (m.send) pending.push_back(m.send);
    }
    q->messages.clear();
  }
  CompleteAll(pending);
}

bool Alive(const std::shared_ptr<Window>& w) {
  std::lock_guard lock(Reg().mu);
  return w->alive;
}

void Dispatch(Message& m) {
  std::intptr_t result = 0;
  if (Alive(m.window)) {
    try {
      result = m.window->handler ? m.window->handler(m.msg, m.wparam, m.lparam) : 0;
    } catch (...) {
      if (m.send) Complete(m.send, 0);
      throw;
    }
  }
  if (m.send) Complete(m.send, result);
}

// Queues `m` for the window's owner; false when the window or its thread is gone.
bool Enqueue(WindowHandle window, Message m, std::shared_ptr<Window>* found = nullptr) {
  Registry& reg = Reg();
  std::lock_guard reg_lock(reg.mu);
  auto it = reg.windows.find(window);
  if (it == reg.windows.end()) return false;
  if (found != nullptr) *found = it->second;
  if (m.send && it->second->owner == m.send->waiter) return true;  // handled directly
  ThreadQueue& q = *it->second->owner;
  std::lock_guard lock(q.mu);
  if (q.dead) return false;
  m.window = it->second;
  q.messages.push_back(std::move(m));
  q.cv.notify_all();
  return true;
}

std::mutex g_box_mu;
std::function<void(const std::string&)>& BoxObserver() {
  static auto* const observer = new std::function<void(const std::string&)>;
  return *observer;
}

}  // namespace

WindowHandle CreateMessageWindow(const std::string& title, MessageHandler handler) {
  const std::shared_ptr<ThreadQueue>& q = Current();
  Registry& reg = Reg();
  std::lock_guard lock(reg.mu);
  WindowHandle h = reg.next++;
  reg.windows.emplace(h, std::make_shared<Window>(h, title, std::move(handler), q));
  return h;
}

void DestroyMessageWindow(WindowHandle window) {
  std::vector<std::shared_ptr<SendState>> pending;
  {
    Registry& reg = Reg();
    std::lock_guard reg_lock(reg.mu);
    auto it = reg.windows.find(window);
    if (it == reg.windows.end()) return;
    std::shared_ptr<Window> w = it->second;
    w->alive = false;
    reg.windows.erase(it);
    std::lock_guard lock(w->owner->mu);
    auto& msgs = w->owner->messages;
    for (auto m = msgs.begin(); m != msgs.end();) {
      if (m->window == w) {
        if (m->send) pending.push_back(m->send);
        m = msgs.erase(m);
      } else {
        ++m;
      }
    }
  }
  CompleteAll(pending);
}

WindowHandle FindWindow(const std::string& title) {
  Registry& reg = Reg();
  std::lock_guard lock(reg.mu);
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
  return Enqueue(window, Message{nullptr, msg, wparam, lparam, nullptr});
}

std::intptr_t SendMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wparam,
                          std::intptr_t lparam) {
  const std::shared_ptr<ThreadQueue>& me = Current();
  auto state = std::make_shared<SendState>(me);
  std::shared_ptr<Window> target;
  if (!Enqueue(window, Message{nullptr, msg, wparam, lparam, state}, &target)) return 0;
  if (target->owner == me) {
    // On the owner thread the handler runs at once.
    if (!Alive(target) || !target->handler) return 0;
    return target->handler(msg, wparam, lparam);
  }
  // While waiting, handle messages other threads send to this thread's
  // windows, so two threads sending to each other do not dead-lock.
  std::unique_lock lock(me->mu);
  for (;;) {
    if (state->done) return state->result;
    auto it = me->messages.begin();
    while (it != me->messages.end() && !it->send) ++it;
    if (it != me->messages.end()) {
      Message m = std::move(*it);
      me->messages.erase(it);
      lock.unlock();
      Dispatch(m);
      lock.lock();
      continue;
    }
    me->cv.wait(lock);
  }
}

int PumpMessages(int timeout_ms) {
  const std::shared_ptr<ThreadQueue>& me = Current();
  int handled = 0;
  std::unique_lock lock(me->mu);
  auto ready = [&] { return me->quit || !me->messages.empty(); };
  if (timeout_ms < 0) {
    for (;;) {
      me->cv.wait(lock, ready);
      if (me->quit) {
        me->quit = false;
        return handled;
      }
      Message m = std::move(me->messages.front());
      me->messages.pop_front();
      lock.unlock();
      Dispatch(m);
      ++handled;
      lock.lock();
    }
  }
  if (timeout_ms > 0) me->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
  // What is queued now; messages that handlers post wait for the next call.
  for (std::size_t n = me->messages.size(); n > 0 && !me->messages.empty(); --n) {
    Message m = std::move(me->messages.front());
    me->messages.pop_front();
    lock.unlock();
    Dispatch(m);
    ++handled;
    lock.lock();
  }
  return handled;
}

void QuitMessageLoop(WindowHandle thread_of_window) {
  Registry& reg = Reg();
  std::lock_guard reg_lock(reg.mu);
  auto it = reg.windows.find(thread_of_window);
  if (it == reg.windows.end()) return;
  ThreadQueue& q = *it->second->owner;
  std::lock_guard lock(q.mu);
  q.quit = true;
  q.cv.notify_all();
}

int MessageBox(const std::string& gbk_text, const std::string& /*gbk_caption*/, unsigned /*flags*/) {
  std::string line = "messagebox: " + GbkToUtf8(gbk_text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::function<void(const std::string&)> observer;
  {
    std::lock_guard lock(g_box_mu);
    observer = BoxObserver();
  }
  if (observer) observer(gbk_text);
  return kIdOk;
}

void SetMessageBoxObserver(std::function<void(const std::string& gbk_text)> observer) {
  std::lock_guard lock(g_box_mu);
  BoxObserver() = std::move(observer);
}

namespace {

std::mutex g_chooser_mu;
std::function<std::string(const OpenFileDialogOptions&)>& Chooser() {
  static auto* const chooser = new std::function<std::string(const OpenFileDialogOptions&)>;
  return *chooser;
}

}  // namespace

std::string ShowOpenFileDialog(const OpenFileDialogOptions& options) {
  std::function<std::string(const OpenFileDialogOptions&)> chooser;
  {
    std::lock_guard lock(g_chooser_mu);
    chooser = Chooser();
  }
  return chooser ? chooser(options) : std::string();
}

void SetFileDialogChooser(std::function<std::string(const OpenFileDialogOptions&)> chooser) {
  std::lock_guard lock(g_chooser_mu);
  Chooser() = std::move(chooser);
}

}  // namespace kvq::plat
