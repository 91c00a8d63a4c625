// Without a display: windows are only their records, message boxes are
// answered by the responder or their default button, and the file dialog is
// cancelled.
#include "ui_backend.h"

namespace kvq::plat::ui {
namespace {

// Creating, moving and drawing do nothing, so callers need no special case without a display. No
// call here waits for a user or another thread.
class HeadlessBackend final : public Backend {
 public:
  UiBackend kind() const override { return UiBackend::kHeadless; }
  void Create(const std::shared_ptr<Window>&) override {}
  void Destroy(const std::shared_ptr<Window>&) override {}
  void Show(const std::shared_ptr<Window>&, bool) override {}
  void Center(const std::shared_ptr<Window>&) override {}
  void Move(const std::shared_ptr<Window>&, int, int) override {}
  bool IsVisible(const std::shared_ptr<Window>& w) override {
    // There is no widget to ask, so the answer comes from the record, read under its lock.
    std::lock_guard lock(w->visible->mu);
    return w->visible->record.visible;
  }
  void SetTitle(const std::shared_ptr<Window>&, const std::string&) override {}
  void AddStatic(const std::shared_ptr<Window>&, int, const std::string&, int, int, int, int) override {}
  void SetStatic(const std::shared_ptr<Window>&, int, const std::string&) override {}
  void Repaint(const std::shared_ptr<Window>&) override {}
  int MessageBox(const std::string&, const std::string&, unsigned flags, const MessageBoxResponder& responder,
                 const std::string& gbk_text, const std::string& gbk_caption) override {
    // The responder runs directly on the calling thread. Having none, or getting 0 from it, means
    // the default answer below: Yes for a yes/no box, OK for the rest.
    const int answer = responder ? responder(gbk_text, gbk_caption, flags) : 0;
    if (answer != 0) return answer;
    return (flags & 0x0F) == kMbYesNo ? kIdYes : kIdOk;
  }
  // The GTK dialog also returns an empty string when it is cancelled, so callers handle both
  // alike.
  std::string OpenFile(const OpenFileDialogOptions&, const std::string&) override { return {}; }
};

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace kvq::plat::ui
