/*
 * Lets the exports reach the terminal one at a time over a single shared session. Every route,
 * synchronous or not, ends in the StartOperation overload that takes two functions: it runs the
 * preparation without the turn, waits for the turn, runs the start and gives the turn back.
 * Exchange does its whole work inside that start, while an asynchronous operation only begins
 * there and reports later through a completion. The log hook has a mutex of its own, apart from
 * the turn.
 */
#include "library.h"

#include <cstdio>
#include <utility>

#include "common/result_codes.h"
#include "path/path.h"
#include "platform/profile.h"
#include "util/http.h"

namespace kvq::dll {
namespace {

constexpr const char* kModeSection = "电脑与设备通信模式";
constexpr const char* kModeKey = "Mode";
constexpr const char* kLogName = "KVQDll交易流程日志.txt";

// Called directly from this library so that the directory is this library's
// (or KVQ_MODULE_DIR).
__attribute__((noinline)) std::string ModuleDirectory() {
  char buffer[KVQ_PATH_BUFFER_SIZE] = {};
  const int rc = PathGetModuleDir(buffer);
  buffer[KVQ_PATH_BUFFER_SIZE - 1] = '\0';
  return rc == 0 ? std::string(buffer) : std::string();
}

// The folder of the library's log: the module directory, except for an
// installed library, whose log goes where its user may write.
__attribute__((noinline)) std::string LogDirectory() {
  char buffer[KVQ_PATH_BUFFER_SIZE] = {};
  const int rc = PathGetLogDir(buffer);
  buffer[KVQ_PATH_BUFFER_SIZE - 1] = '\0';
  return rc == 0 ? std::string(buffer) : std::string();
}

}  // namespace

Library& Library::Get() {
  // Never destroyed: a host thread may still call an export while the
  // process exits. Workers do not depend on it: they hold the session.
  static Library* library = new Library();
  return *library;
}

Library::Library() : module_dir_(ModuleDirectory()), session_(std::make_shared<DeviceSession>()) {
  // The name is appended without a separator, so the directory text has to end in one. An empty
  // directory leaves the bare "config.ini".
  const std::string config = module_dir_ + "config.ini";
  session_->set_config_path(config);
  session_->set_mode(plat::GetProfileInt(kModeSection, kModeKey, 0, config));
  util::SetDownloadLimits(util::ReadDownloadLimits(config));
  if (const std::string dir = LogDirectory(); !dir.empty()) session_->log().Open(dir + kLogName);
}

int Library::Exchange(const std::function<int(DeviceSession&)>& body) {
  return Exchange(nullptr, body);
}

int Library::Exchange(const std::function<void()>& prepare,
                      const std::function<int(DeviceSession&)>& body) {
  return StartOperation(prepare, [&] { return body(*session_); });
}

int Library::StartOperation(const std::function<void()>& prepare,
                            const std::function<int()>& start) {
  if (prepare) prepare();
  {
    std::unique_lock<std::mutex> lock(turn_mutex_);
    // Time spent in `prepare` does not count towards the 1500 ms. On a time-out `start` is not run
    // and the flag stays with its holder. The turn is not recursive: a `start` that called an
    // export needing the turn would wait the full time and be refused.
    if (!turn_free_.wait_for(lock, kTurnWait, [this] { return !turn_taken_; })) return kErrProtocol;
    turn_taken_ = true;
  }
  // Built only after the flag is set, so a caller that timed out cannot clear another's turn. The
  // destructor gives the turn back even if `start` throws.
  struct GiveBack {
    Library& lib;
    ~GiveBack() {
      {
        std::lock_guard<std::mutex> lock(lib.turn_mutex_);
        lib.turn_taken_ = false;
      }
      lib.turn_free_.notify_one();
    }
  } give_back{*this};
  return start();
}

int Library::StartOperation(AsyncOp op, Completion done) {
  // Copied out because `op` is moved away in the start; without a preparation an empty function is
  // passed and skipped.
  const std::shared_ptr<Preparation> local = op.local;
  return StartOperation(local ? [&] { static_cast<void>(local->Run()); } : std::function<void()>(),
                        [&] { return RunAsyncOp(*session_, std::move(op), std::move(done)); });
}

void Library::Report(std::string_view gbk_line) {
  session_->LogText(gbk_line);
  // The mutex is held during the hook's call, so once SetLogHook returns the former hook is no
  // longer running. A hook must not call Report or SetLogHook itself, as it would lock the same
  // mutex again.
  std::lock_guard<std::mutex> lock(hook_mutex_);
  if (hook_ != nullptr) {
    const std::string line(gbk_line);
    hook_(hook_context_, line.c_str());
  }
}

void Library::SetLogHook(KVQDllLogHook hook, void* context) {
  std::lock_guard<std::mutex> lock(hook_mutex_);
  hook_ = hook;
  hook_context_ = context;
}

int StartWithDocument(ops::DocumentArg doc,
                      const std::function<int(const ops::DocumentArg&)>& start) {
  Library& lib = Library::Get();
  // The load's outcome is not tested here; it stays in `doc`, where `start` meets it.
  return lib.StartOperation([&] { static_cast<void>(doc.Load(*lib.session())); },
                            [&] { return start(doc); });
}

Completion CodeOnly(KVQDllCallbackA cb) {
  return [cb](int code, const ResultTexts&) {
    if (cb != nullptr) cb(code);
  };
}

Completion OneText(void (*cb)(int code, const char* text)) {
  return [cb](int code, const ResultTexts& r) {
    if (cb == nullptr) return;
    const bool ok = code == kOk && !r.texts.empty();
    cb(code, ok ? r.texts[0].c_str() : "");
  };
}

void CopyToBuffer(std::string_view text, char* buffer, std::size_t size) {
  if (buffer == nullptr || size < 1) return;
  std::size_t n = 0;
  // With size 4 and one ASCII letter followed by two double-byte characters, n goes 1, 3 and
  // stops, since 3 + 2 exceeds 3; three bytes and the NUL are written.
  while (n < text.size()) {
    const auto c = static_cast<unsigned char>(text[n]);
    const std::size_t step = (c >= 0x81 && c <= 0xFE && n + 1 < text.size()) ? 2 : 1;
    if (n + step > size - 1) break;
    n += step;
  }
  text.copy(buffer, n);
  buffer[n] = '\0';
}

}  // namespace kvq::dll

extern "C" KVQDLL_API void KVQDll_SetLogHook(KVQDllLogHook hook, void* context) {
  kvq::dll::Library::Get().SetLogHook(hook, context);
}
