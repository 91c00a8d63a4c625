/*
 * Runs dialogs on threads of their own and reclaims those threads later. Each thread sets ended,
 * then done, once DoModal returns: ended is polled without blocking, done is waited on before the
 * join. mutex_ guards the entry list.
 */
#include "replay/dialog_set.h"

#include <atomic>

#include "platform/thread.h"

namespace kvq::replay {

DialogSet::~DialogSet() {
  std::vector<Entry> entries;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entries.swap(entries_);
  }
  // Asking every dialog to close before waiting for the first lets them shut down side by side.
  for (Entry& e : entries) e.dialog->Close();
  for (Entry& e : entries) Finish(e);
}

// The owner may be the UI thread, which a closing dialog needs to take its
// window down: the flag's wait handles those calls.
void DialogSet::Finish(Entry& e) {
  e.done->Wait();
  e.thread.join();
}

bool DialogSet::Open(std::optional<Trajectory> trajectory) {
  std::vector<Entry> ended;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->ended->load()) {
      ended.push_back(std::move(*it));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  for (Entry& e : ended) Finish(e);

  Entry e;
  e.dialog = std::make_shared<CXMLDemo>(std::move(trajectory));
  e.done = std::make_shared<plat::WaitableFlag>();
  e.ended = std::make_shared<std::atomic<bool>>(false);
  // The thread shares ownership of what it uses, so its entry may be moved within the vector
  // meanwhile.
  e.thread = plat::StartOwnedThread([dialog = e.dialog, done = e.done, ended = e.ended] {
    dialog->DoModal();
    ended->store(true);
    done->Set();
  });
  if (!e.thread.joinable()) return false;
  entries_.push_back(std::move(e));
  return true;
}

std::vector<std::shared_ptr<CXMLDemo>> DialogSet::open_dialogs() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::shared_ptr<CXMLDemo>> out;
  for (const Entry& e : entries_) {
    if (!e.ended->load()) out.push_back(e.dialog);
  }
  return out;
}

}  // namespace kvq::replay
