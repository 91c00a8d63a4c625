// The console's model bound to a control on its own host thread, as
// kvq-testcon runs it, without a display.
#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "control_host/control_host.h"
#include "kvq-testcon/control_binding.h"
#include "test_support/temp_dir.h"

namespace kvq::testcon {
namespace {

// What the callbacks' `done` reported, and on which threads.
class Outcomes {
 public:
  // Runs on whichever thread calls `done`, so the text and the thread id are recorded under the
  // same lock.
  void Add(std::string text) {
    std::lock_guard lock(mutex_);
    texts_.push_back(std::move(text));
    threads_.insert(std::this_thread::get_id());
    cv_.notify_all();
  }
  // Texts are not used up by waiting, so `count` is the total since the start, not the number of
  // new ones. False after 30 seconds.
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return texts_.size() >= count; });
  }
  std::vector<std::string> texts() {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  std::set<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> texts_;
  std::set<std::thread::id> threads_;
};

// The reference points into the model's own list and lives only as long as that list. An unknown
// name throws, which ends the test as failed.
const console::MethodDesc& Method(const console::ConsoleModel& model, const std::string& name) {
  for (const console::MethodDesc& m : model.methods) {
    if (m.name == name) return m;
  }
  throw std::runtime_error("no method " + name);
}

// Masks off the unused top byte of an RGB24 pixel. For (39, 29) in a 40 pixel wide surface with a
// stride of 160, the offset is 29 * 160 + 39 * 4 = 4796, the last pixel of 4800 bytes.
std::uint32_t PixelAt(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  return *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(surface) + x * 4) &
         0xFFFFFF;
}

TEST(HostedBindingTest, WorkRunsInOrderOnTheHostThreadAndEndsWithIt) {
  testsupport::TempDir module;
  ::setenv("KVQ_MODULE_DIR", module.path().c_str(), 1);
  // Declared before the host and therefore destroyed after it.
  ControlPicture picture;
  host::ControlHost control_host(nullptr, false, nullptr);
  ASSERT_TRUE(control_host.ready());
  console::ConsoleModel model =
      BindHost([&](host::ControlHost::Task task) { return control_host.Post(std::move(task)); }, picture);

  // Handed over at once, done later on the host thread, in the order asked.
  Outcomes outcomes;
  // Puts a tag in front of each outcome, so the list of texts shows both which call reported and
  // in which order, for example "1 ok ..." for the first.
  auto record = [&outcomes](const char* tag) {
    return [&outcomes, tag](console::InvokeOutcome o) { outcomes.Add(std::string(tag) + (o.ok ? "ok " : "failed ") + o.text);
    };
  };
  model.invoke(Method(model, "GetOcxVer"), {}, record("1 "));
  // This call and the one with mode 5 are refused. Their reasons must come through the callbacks
  // too, in their turn among the calls that succeed.
  model.invoke(Method(model, "KVQ_SetVolume"), {"loud"}, record("2 "));
  model.read_settings([&outcomes](console::LinkSettings) { outcomes.Add("3 settings"); });
  model.apply_settings({5, "127.0.0.1", 5050}, [&outcomes](std::string why) { outcomes.Add("4 " + why); });
  // The calls above may return before their work is done, so nothing is compared until all four
  // have reported.
  ASSERT_TRUE(outcomes.WaitFor(4));
  EXPECT_EQ(outcomes.texts(),
            (std::vector<std::string>{"1 ok \"V1.0.0.20191108\"",
                                      "2 failed argument 1 (Value) of KVQ_SetVolume must be a 32-bit decimal "
                                      "integer, not \"loud\"",
                                      "3 settings", "4 the mode must be 0 (USB HID) or 1 (TCP)"}));
  // A single id, and not that of the test, shows that all four callbacks ran on one other thread.
  EXPECT_EQ(outcomes.threads().size(), 1u);
  EXPECT_EQ(outcomes.threads().count(std::this_thread::get_id()), 0u);

  // The picture the host painted after the calls: the control's back colour.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 30);
  cairo_t* cr = cairo_create(surface);
  // Painting is called from the test's thread. The pixel checked is the bottom right one, so the
  // colour has to reach the far corner.
  model.paint(cr, 40, 30);
  EXPECT_EQ(PixelAt(surface, 39, 29), 0xC0C0C0u);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);

  // Once the host stops, a call is refused at once instead of lost.
  control_host.RequestStop();
  // The wait has a limit, so a host that never finishes fails the assertion below instead of
  // hanging the test.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!control_host.finished() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  ASSERT_TRUE(control_host.finished());
  // There is no WaitFor after this call: the refusal has to be reported before invoke returns, so
  // it is already the last text.
  model.invoke(Method(model, "GetOcxVer"), {}, record("5 "));
  EXPECT_EQ(outcomes.texts().back(), "5 failed the control is gone");
  ::unsetenv("KVQ_MODULE_DIR");
}

}  // namespace
}  // namespace kvq::testcon
