// Replay dialogs that each run modally on a thread of their own, so that a
// host is not blocked while they are open and several may be open at once.
// The set owns the threads: it joins those whose dialog has closed when the
// next one opens, and closes and joins the rest when it goes away.
#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ui.h"
#include "replay/replay_dialog.h"
#include "replay/trajectory.h"

namespace kvq::replay {

class DialogSet {
 public:
  DialogSet() = default;
  ~DialogSet();
  DialogSet(const DialogSet&) = delete;
  DialogSet& operator=(const DialogSet&) = delete;

  // Opens a dialog for a trajectory already read (nullopt: the file was not
  // well-formed XML). False when no thread could be started.
  bool Open(std::optional<Trajectory> trajectory);
  // The dialogs still open (tests).
  std::vector<std::shared_ptr<CXMLDemo>> open_dialogs();

 private:
  struct Entry {
    std::shared_ptr<CXMLDemo> dialog;
    std::shared_ptr<plat::WaitableFlag> done;
    std::shared_ptr<std::atomic<bool>> ended;
    std::thread thread;
  };
  static void Finish(Entry& e);

  std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace kvq::replay
