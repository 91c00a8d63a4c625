// Uploads against a recording server (Python's http.server) on loopback: the
// exact body bytes, the headers, and the methods' results, answers and boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "local_server.h"
#include "platform/ui.h"
#include "temp_folder.h"
#include "util/busy_window.h"
#include "util/http.h"
#include "util/http_utils.h"

namespace kvq::util {
namespace {

using kvq::testing::LocalServer;
using kvq::testing::ReadBytes;
using kvq::testing::TempFolder;
using kvq::testing::WriteBytes;
namespace fs = std::filesystem;

// The form as the receiving servers expect it, written out independently.
std::string ExpectedBody(const std::string& name, const std::string& utf8_data, const std::string& file) {
  // The Content-Type header names the boundary as it stands here. In the body each delimiter line
  // puts two more hyphens in front of it, and the closing one adds two behind as well.
  const std::string b = "---------------------------7b4a6d158c9";
  // The body mixes encodings: para1 is a fixed GBK text while para2 carries the caller's data in
  // UTF-8. The file's bytes go in raw, and the CR LF after them belongs to the next delimiter, not
  // to the file.
  return "--" + b + "\r\n" +
         "Content-Disposition: form-data; name=\"para1\"\r\n\r\n" +
         "\xB2\xE2\xCA\xD4\xC4\xDA\xC8\xDD\r\n" +  // "测试内容" in GBK
         "--" + b + "\r\n" +
         "Content-Disposition: form-data;name=\"para2\"\r\n\r\n" +
         utf8_data + "\r\n" +
         "--" + b + "\r\n" +
         "Content-Disposition: form-data; name=\"file\";filename=" + name + ";\r\n" +
         "Content-Type: multipart/form-data\r\n\r\n" +
         file +
         "\r\n--" + b + "\r\n" +
         "Content-Disposition: form-data; name=\"submitted\"\r\n\r\n" +
         "hello\r\n" +
         "--" + b + "--\r\n";
}

// Header names are case-insensitive, so tests compare in lower case. The lambda takes unsigned
// char because tolower is undefined for negative char values.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Each test gets its own server and inbox, so upload numbers start at 1 again. A message box
// observer records what the methods show, and the tests compare those texts with the return values
// and the recorded requests.
class Upload : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = LocalServer::Start({"/usr/bin/python3", KVQ_UPLOAD_SERVER_SCRIPT, "{port_file}", inbox_.path().string()});
    // A fatal failure here makes GoogleTest skip the test body, which is why the tests use server_
    // without checking it.
    ASSERT_NE(server_, nullptr) << "no local HTTP server";
    plat::SetMessageBoxObserver([this](const std::string& text) {
      boxes_.push_back(text);
      // Sampled while the box is being shown, since the busy window may be gone once the method
      // returns. Entries match boxes_ by index.
      busy_during_box_.push_back(plat::FindWindow(std::string(kBusyWindowTitle)) != 0);
    });
  }
  // The observer captures this, so it must be removed before the fixture is destroyed.
  void TearDown() override { plat::SetMessageBoxObserver(nullptr); }

  std::string Received(int n, const char* what) const {
    fs::path p = inbox_.path() / ("upload-" + std::to_string(n) + what);
    return fs::exists(p) ? ReadBytes(p) : "<none>";
  }
  // Counts consecutive numbers from 1 and stops at the first gap.
  int UploadCount() const {
    int n = 0;
    while (fs::exists(inbox_.path() / ("upload-" + std::to_string(n + 1) + ".bin"))) ++n;
    return n;
  }

  // Declared before server_, so it is destroyed after it and the folder outlives the server object
  // writing there.
  TempFolder inbox_;
  TempFolder dir_;
  std::unique_ptr<LocalServer> server_;
  std::vector<std::string> boxes_;
  std::vector<bool> busy_during_box_;
};

TEST_F(Upload, SendsTheFormByteForByte) {
  // Larger than the 64 KiB chunks, with CR LF and boundary-like bytes inside.
  std::string file(200 * 1024 + 3, '\0');
  // The period of 253 does not divide the chunk size: offset 65536 holds 65536 % 253 = 9, not 0. A
  // repeated or swapped chunk therefore changes the body. Zero bytes occur too, which catches any
  // handling of the file as a C string.
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i % 253);
  file.replace(1000, 45, "\r\n-----------------------------7b4a6d158c9\r\n");
  const std::string path = dir_ / "photo 1.jpg";
  WriteBytes(path, file);

  UploadRequest request;
  request.gbk_file_path = path;
  request.server = "127.0.0.1";
  request.port = server_->port();
  request.object = "/upload/receive.aspx?kind=photo";
  // A narrow literal, so GBK; the expected body below has the same text in UTF-8, which makes the
  // upload responsible for converting it.
  request.gbk_data = "中文 data";
  UploadResult result = UploadFile(request);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.answer, "answer-1");
  EXPECT_TRUE(boxes_.empty());

  const std::string expected = ExpectedBody("photo 1.jpg", reinterpret_cast<const char*>(u8"中文 data"), file);
  const std::string body = Received(1, ".bin");
  ASSERT_EQ(body.size(), expected.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of some 200 KiB.
  EXPECT_TRUE(body == expected);

  const std::string headers = Lower(Received(1, ".headers"));
  // rfind with position 0 tests for a prefix: the request line must start with the method and the
  // object, query included.
  EXPECT_EQ(headers.rfind("post /upload/receive.aspx?kind=photo\n", 0), 0u) << headers;
  EXPECT_NE(headers.find("content-type: multipart/form-data; boundary=---------------------------7b4a6d158c9\n"),
            std::string::npos) << headers;
  // The length covers the whole form, not just the file. The closing newline keeps a longer number
  // with the same leading digits from matching.
  EXPECT_NE(headers.find("content-length: " + std::to_string(expected.size()) + "\n"), std::string::npos);
  // An Expect header would have the client wait for the server's go-ahead before sending the body.
  // No cookie was set, so no Cookie header may appear either.
  EXPECT_EQ(headers.find("expect:"), std::string::npos);
  EXPECT_EQ(headers.find("cookie:"), std::string::npos);
}

TEST_F(Upload, FormTakesTheNameAfterTheLastBackslashAndAnnouncesTheCookie) {
  EXPECT_EQ(FileNameOf("C:\\x\\photo.jpg"), "photo.jpg");
  EXPECT_EQ(FileNameOf("/tmp/x/photo.jpg"), "photo.jpg");
  EXPECT_EQ(FileNameOf("photo.jpg"), "photo.jpg");
  UploadForm form = MakeUploadForm(FileNameOf("C:\\x\\photo.jpg"), "d");
  // The form is split around the file: head, then the file's bytes, then tail make up the complete
  // body.
  EXPECT_EQ(form.head + "F" + form.tail, ExpectedBody("photo.jpg", "d", "F"));

  const std::string path = dir_ / "a.txt";
  WriteBytes(path, "A");
  UploadRequest request;
  request.gbk_file_path = path;
  request.server = "127.0.0.1";
  request.port = server_->port();
  request.object = "/";
  request.cookie = "session=42";
  EXPECT_TRUE(UploadFile(request).ok);
  EXPECT_NE(Lower(Received(1, ".headers")).find("cookie: session=42\n"), std::string::npos);
}

TEST_F(Upload, HttpFileUploadSendsEveryFileWithSgh) {
  WriteBytes(dir_.path() / "a.txt", "first");
  WriteBytes(dir_.path() / "b.txt", "second");
  // The slash binds tighter than the plus, so this builds two full paths joined by "|". Each file
  // becomes an upload of its own, in list order.
  EXPECT_EQ(HttpFileUpload(dir_ / "a.txt" + "|" + dir_ / "b.txt", server_->Url("/up")), 1);
  ASSERT_EQ(UploadCount(), 2);
  EXPECT_EQ(Received(1, ".bin"), ExpectedBody("a.txt", "SGH", "first"));
  EXPECT_EQ(Received(2, ".bin"), ExpectedBody("b.txt", "SGH", "second"));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(plat::FindWindow(std::string(kBusyWindowTitle)), 0u);  // closed again
}

TEST_F(Upload, HttpFileUploadStopsAtAMissingFirstFile) {
  WriteBytes(dir_.path() / "b.txt", "second");
  EXPECT_EQ(HttpFileUpload(dir_ / "missing.txt" + "|" + dir_ / "b.txt", server_->Url("/up")), 0);
  EXPECT_EQ(UploadCount(), 0);
  // Must be fatal, because the next check indexes the first entry of busy_during_box_.
  ASSERT_EQ(boxes_, std::vector<std::string>{"Unable to open the file."});
  EXPECT_TRUE(busy_during_box_[0]);  // the busy window was up meanwhile
  EXPECT_EQ(plat::FindWindow(std::string(kBusyWindowTitle)), 0u);
}

// Separates the failure results: -1 for a target that is no URL, 0 for an upload that was tried
// and failed. Only the failed connection opens a box.
TEST_F(Upload, HttpFileUploadResults) {
  WriteBytes(dir_.path() / "a.txt", "first");
  EXPECT_EQ(HttpFileUpload(dir_ / "a.txt", "not a url"), -1);
  EXPECT_EQ(HttpFileUpload(dir_ / "a.txt", ""), -1);
  // The server refuses the upload.
  EXPECT_EQ(HttpFileUpload(dir_ / "a.txt", server_->Url("/status/500")), 0);
  EXPECT_TRUE(boxes_.empty());
  // Nobody listens: the transfer error is shown.
  EXPECT_EQ(HttpFileUpload(dir_ / "a.txt",
                           "http://127.0.0.1:" + std::to_string(kvq::testing::ClosedPort()) + "/up"),
            0);
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(Upload, UpLoadImageEx3JoinsAnswersAndFiresTheEvent) {
  WriteBytes(dir_.path() / "a.jpg", "first");
  WriteBytes(dir_.path() / "b.jpg", "second");
  std::vector<std::string> events;
  auto on_after = [&](const std::string& respond) { events.push_back(respond); };

  std::string answer = sUpLoadImageEx3(dir_ / "a.jpg" + "|" + dir_ / "b.jpg", "127.0.0.1",
                                       server_->port(), "/img", "编号=7", 0, 1, on_after);
  EXPECT_EQ(answer, "answer-1|answer-2");
  // The event fires once for the whole list, with the same joined text that is returned.
  EXPECT_EQ(events, std::vector<std::string>{answer});
  EXPECT_EQ(boxes_, std::vector<std::string>{"上传成功"});
  EXPECT_EQ(busy_during_box_, std::vector<bool>{false});  // bWaitUI 0: no busy window
  EXPECT_EQ(Received(2, ".bin"), ExpectedBody("b.jpg", reinterpret_cast<const char*>(u8"编号=7"), "second"));
}

TEST_F(Upload, UpLoadImageEx3StopsAtTheFirstFailure) {
  WriteBytes(dir_.path() / "a.jpg", "first");
  WriteBytes(dir_.path() / "c.jpg", "third");
  std::vector<std::string> events;
  // The missing file stands between two existing ones, so going on after the failure would show up
  // as a second upload.
  std::string answer = sUpLoadImageEx3(dir_ / "a.jpg" + "|" + dir_ / "missing.jpg" + "|" + dir_ / "c.jpg",
                                       "127.0.0.1", server_->port(), "/img", "", 1, 1,
                                       [&](const std::string& r) { events.push_back(r); });
  EXPECT_EQ(answer, "answer-1|上传失败");
  EXPECT_EQ(events, std::vector<std::string>{answer});
  EXPECT_EQ(UploadCount(), 1);
  EXPECT_EQ(boxes_, (std::vector<std::string>{"Unable to open the file.", "上传失败"}));
  // The busy window is still up during the final result box too, so it closes only after that.
  EXPECT_EQ(busy_during_box_, (std::vector<bool>{true, true}));
  EXPECT_EQ(plat::FindWindow(std::string(kBusyWindowTitle)), 0u);

  // A refusing server's answer is still returned; without bRetUI no box.
  boxes_.clear();
  answer = sUpLoadImageEx3(dir_ / "a.jpg", "127.0.0.1", server_->port(), "/status/403", "", 0, 0, nullptr);
  // The server numbers refused uploads as well, hence 2 after the one successful upload above.
  EXPECT_EQ(answer, "answer-2");
  EXPECT_TRUE(boxes_.empty());
  // A server text that would change the target is refused.
  answer = sUpLoadImageEx3(dir_ / "a.jpg", "127.0.0.1/evil", server_->port(), "/img", "", 0, 0, nullptr);
  EXPECT_EQ(answer, "");
  // The two are a.jpg from the first call and the one answered with 403; the call with the altered
  // server text sent nothing.
  EXPECT_EQ(UploadCount(), 2);
}

}  // namespace
}  // namespace kvq::util
