// The file-transfer methods through the control's automation interface, with
// the terminal on the simulated USB bus: the synchronous methods fire their
// events before they return, the asynchronous update fires its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/kvq_ctrl.h"
#include "control/method_registry.h"
#include "platform/profile.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "test_support/sign_link.h"

namespace kvq::signtest {
namespace {

// One event as the sink received it. The arguments are copied, because the sink gets them by
// reference and the checks run later.
struct Event {
  int dispid;
  std::vector<Variant> args;
};

// A value of another type gives -100, a code no check here expects, so the test fails with a
// message where std::get would throw.
std::int32_t Code(const Variant& v) {
  return std::holds_alternative<std::int32_t>(v) ? std::get<std::int32_t>(v) : -100;
}
std::string Text(const Variant& v) {
  return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "<not text>";
}

TEST(FileControlTest, MethodsAnswerAndFireTheirEvents) {
  SignLink link({sim::Transport::kHid, true, 0});
  // The control finds the terminal on the process's HID bus: this one.
  setenv("KVQ_HID_SIM_DIR", link.sim().hid_dir().c_str(), 1);
  // The trailing slash matters: the name of config.ini is appended to this text directly.
  const std::string module = link.temp().File("module") + "/";
  std::filesystem::create_directories(module);
  plat::WriteProfileString("电脑与设备通信模式", "Mode", "0", module + "config.ini");
  setenv("KVQ_MODULE_DIR", module.c_str(), 1);

  // The sink refers to the mutex and the list, so both are declared before the control and outlive
  // it.
  std::mutex m;
  std::vector<Event> events;
  auto ctrl = std::make_unique<CKVQCtrl>();
  ctrl->SetEventSink([&](int dispid, const std::vector<Variant>& args) {
    std::lock_guard<std::mutex> lock(m);
    events.push_back({dispid, args});
  });
  auto call = [&](const char* name, std::vector<Variant> args) {
    // The status tells whether the call was dispatched; the method's own code is in the value and
    // is checked by the caller.
    const InvokeResult r = ctrl->Invoke(name, args);
    EXPECT_EQ(r.status, disp::kOk) << name;
    return r.value;
  };
  // The next event, pumping the host's messages for posted ones.
  auto next = [&]() -> std::optional<Event> {
    const auto end = plat::MonotonicMs() + 10000;
    while (plat::MonotonicMs() < end) {
      // Pumping happens without the lock: an event delivered from here enters the sink, which
      // takes the same mutex and would deadlock.
      plat::PumpMessages(20);
      std::lock_guard<std::mutex> lock(m);
      if (!events.empty()) {
        // The oldest event is taken out, so the checks below also pin the order, and an event too
        // many stays behind for the last check.
        Event e = events.front();
        events.erase(events.begin());
        return e;
      }
    }
    return std::nullopt;
  };

  const std::string picture = link.temp().File("card.jpg");
  WriteFile(picture, std::string(2000, 'c'));
  EXPECT_EQ(Code(call("KVQ_FileUpload", {picture})), 0);
  auto e = next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 20);  // OnAfterKVQ_FileUpload
  EXPECT_EQ(Code(e->args[0]), 0);

  EXPECT_EQ(Text(call("KVQ_GetFileList", {})), "card.jpg");
  e = next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 22);  // OnAfterKVQ_GetFileList
  EXPECT_EQ(Text(e->args[0]), "card.jpg");

  EXPECT_EQ(Code(call("KVQ_FileDelete", {std::string("nothing.jpg")})), -7);
  e = next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 21);  // OnAfterKVQ_FileDelete
  EXPECT_EQ(Code(e->args[0]), -7);

  // The 0 returned here says that the update was started; its outcome, -6, comes in the event.
  EXPECT_EQ(Code(call("DoKVQ_UpdateFile", {picture, std::int32_t{0}})), 0);
  e = next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 34);  // OnAfterKVQ_UpdateFile
  EXPECT_EQ(Code(e->args[0]), -6);  // a picture is no update
  const std::string update = link.temp().File("fw.bin");
  WriteFile(update, std::string(5000, 'u'));
  EXPECT_EQ(Code(call("DoKVQ_UpdateFileEx", {update, std::int32_t{1}})), 0);
  e = next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 35);  // OnAfterKVQ_UpdateFileEx
  EXPECT_EQ(Code(e->args[0]), 0);
  EXPECT_TRUE(link.sim().WaitForRequest(tag::kUpdateEx, 10000));

  // The chooser stands in for the user's choice, so KVQ_Update gets its file without a dialog. It
  // is taken out again right after the call.
  plat::SetFileDialogChooser([update](const plat::OpenFileDialogOptions&) { return update; });
  EXPECT_EQ(Code(call("KVQ_Update", {})), 0);
  plat::SetFileDialogChooser(nullptr);
  EXPECT_EQ(Code(call("KVQ_UpdateTemplate", {std::string(R"({"version":"7"})")})), 0);
  EXPECT_EQ(Text(call("KVQ_GetTemplateVer", {})), "7");

  // The control goes first, so nothing can fire during the check. The empty list shows that the
  // last three calls raised no event.
  ctrl.reset();
  std::lock_guard<std::mutex> lock(m);
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace kvq::signtest
