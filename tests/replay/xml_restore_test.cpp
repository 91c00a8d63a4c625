// XMLRestore through the control's automation interface: its results, the
// download of a URL, and the dialogs it leaves open, which go with the
// control.
#include <gtest/gtest.h>

#include <fstream>

#include "control/kvq_ctrl.h"
#include "local_server.h"
#include "platform/ui.h"
#include "replay/replay_dialog.h"
#include "replay_test_support.h"
#include "test_support/temp_dir.h"
#include "test_support/wait.h"

namespace kvq::replay::test {
namespace {

using testsupport::WaitUntil;

std::int32_t Restore(CKVQCtrl& ctrl, const std::string& utf8_path) {
  const InvokeResult r = ctrl.Invoke("XMLRestore", {utf8_path});
  EXPECT_EQ(r.status, disp::kOk);
  return std::get<std::int32_t>(r.value);
}

TEST(XmlRestoreTest, AnswersForItsArgumentsAndOpensTheDialog) {
  testsupport::TempDir site;
  std::ofstream(site.File("sig.xml"), std::ios::binary) << SimulatorXml();
  std::unique_ptr<kvq::testing::LocalServer> server =
      kvq::testing::LocalServer::Start({"/usr/bin/python3", KVQ_STATIC_SERVER_SCRIPT, "{port_file}", site.path().string()});
  ASSERT_TRUE(server);

  auto ctrl = std::make_unique<CKVQCtrl>();
  EXPECT_EQ(Restore(*ctrl, ""), -1);
  EXPECT_EQ(Restore(*ctrl, site.File("missing.xml")), -6);
  EXPECT_EQ(Restore(*ctrl, "http://127.0.0.1:" + std::to_string(kvq::testing::ClosedPort()) + "/sig.xml"), -6);
  EXPECT_EQ(plat::FindWindow(kDialogTitle), 0u);

  EXPECT_EQ(Restore(*ctrl, server->Url("/sig.xml")), 0);
  ASSERT_TRUE(WaitUntil([] { return plat::FindWindow(kDialogTitle) != 0; }));
  const plat::WindowHandle first = plat::FindWindow(kDialogTitle);
  const std::optional<plat::WindowRecord> record = plat::GetWindowRecord(first);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->options.width, 600);  // the simulator's signing area
  EXPECT_EQ(record->options.height, 300);

  // A second replay beside the first; the control takes both down with it.
  EXPECT_EQ(Restore(*ctrl, site.File("sig.xml")), 0);
  ctrl.reset();
  EXPECT_FALSE(plat::IsWindow(first));
  EXPECT_EQ(plat::FindWindow(kDialogTitle), 0u);
}

}  // namespace
}  // namespace kvq::replay::test
