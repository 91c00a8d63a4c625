// The utility methods as a host sees them: invoked by name on the control
// (UTF-8 texts at the boundary), with the upload's event fired before the
// method returns.
#include <gtest/gtest.h>

#include "control/interface_table.h"
#include "control/kvq_ctrl.h"
#include "control/method_registry.h"
#include "local_server.h"
#include "temp_folder.h"

namespace kvq {
namespace {

using kvq::testing::LocalServer;
using kvq::testing::TempFolder;
using kvq::testing::WriteBytes;
namespace fs = std::filesystem;

// The names exactly as a host passes them to Invoke; both registration checks go through this
// list.
constexpr const char* kMethods[] = {
    "GetFileBase64",  "Base64ToFile",   "WriteFile",       "DeleteLocalFile", "GetFileMd5",
    "HttpDownloadFile", "HttpFileUpload", "sUpLoadImageEx3", "WordToPDF",       "WordToPDFBase64",
};

TEST(UtilMethods, AreRegisteredWithoutProblems) {
  for (const char* name : kMethods) EXPECT_TRUE(IsMethodImplemented(name)) << name;
  // The problems are plain texts, searched for the listed names, so a problem with some other
  // method does not fail this test.
  for (const std::string& problem : MethodRegistrationProblems()) {
    for (const char* name : kMethods) EXPECT_EQ(problem.find(name), std::string::npos) << problem;
  }
}

TEST(UtilMethods, FileMethodsThroughTheControl) {
  TempFolder dir;
  CKVQCtrl ctrl;
  const std::string path = (dir.path() / fs::path(u8"文件.txt")).string();  // UTF-8 at the boundary

  InvokeResult r = ctrl.Invoke("WriteFile", {std::string("abc"), path});
  ASSERT_EQ(r.status, disp::kOk);
  // The status tells whether the call was dispatched, the value is the method's own result.
  // std::get throws on another type, so the result type is checked as well.
  EXPECT_EQ(std::get<std::int32_t>(r.value), 0);
  r = ctrl.Invoke("GetFileMd5", {path});
  EXPECT_EQ(std::get<std::string>(r.value), "900150983cd24fb0d6963f7d28e17f72");
  r = ctrl.Invoke("GetFileBase64", {path});
  // The bytes 97, 98, 99 split into the 6-bit values 24, 22, 9, 35, which are Y, W, J, j; three
  // bytes need no padding.
  EXPECT_EQ(std::get<std::string>(r.value), "YWJj");
  r = ctrl.Invoke("DeleteLocalFile", {path});
  EXPECT_EQ(std::get<std::int32_t>(r.value), 0);
  // Depends on the deletion above: the path is valid text, but the file no longer exists.
  r = ctrl.Invoke("WordToPDF", {path, (dir.path() / "out.pdf").string()});
  EXPECT_EQ(std::get<std::int32_t>(r.value), -1);  // the Word file is gone
}

TEST(UtilMethods, UpLoadImageEx3FiresItsEventBeforeReturning) {
  // The server stores into `inbox`, while `dir` holds the file to send.
  TempFolder inbox, dir;
  std::unique_ptr<LocalServer> server = LocalServer::Start(
      {"/usr/bin/python3", KVQ_UPLOAD_SERVER_SCRIPT, "{port_file}", inbox.path().string()});
  ASSERT_NE(server, nullptr);
  WriteBytes(dir.path() / "a.jpg", "first");

  CKVQCtrl ctrl;
  std::vector<std::pair<int, std::vector<Variant>>> events;
  ctrl.SetEventSink([&](int dispid, const std::vector<Variant>& args) { events.push_back({dispid, args}); });
  InvokeResult r = ctrl.Invoke(
      "sUpLoadImageEx3", {dir / "a.jpg", std::string("127.0.0.1"), std::int32_t{server->port()},
                          std::string("/img"), std::string("data"), std::int32_t{0}, std::int32_t{0}});
  ASSERT_EQ(r.status, disp::kOk);
  EXPECT_EQ(std::get<std::string>(r.value), "answer-1");
  // Looked at right after Invoke without any waiting, so an event fired later from another thread
  // would be missed and fail the test.
  ASSERT_EQ(events.size(), 1u);
  // The number comes from the interface table, so the test follows the table if it is renumbered.
  EXPECT_EQ(events[0].first, FindEvent("OnAftersUpLoadImageEx3")->dispid);
  ASSERT_EQ(events[0].second.size(), 1u);
  EXPECT_EQ(std::get<std::string>(events[0].second[0]), "answer-1");
}

}  // namespace
}  // namespace kvq
