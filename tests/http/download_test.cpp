// Downloads against Python's own HTTP file server on loopback.
#include <gtest/gtest.h>

#include "local_server.h"
#include "temp_folder.h"
#include "util/http.h"
#include "util/http_utils.h"

namespace kvq::util {
namespace {

using kvq::testing::LocalServer;
using kvq::testing::ReadBytes;
using kvq::testing::TempFolder;
using kvq::testing::WriteBytes;
namespace fs = std::filesystem;

// The folder and the server are shared by the suite, as no test changes the served files; `dir_`
// is new for each test and takes the downloads.
class Download : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new TempFolder;
    // 307207 bytes, an odd length that leaves a partial block at the end of the transfer.
    std::string big(300 * 1024 + 7, '\0');
    // i * 31 alone repeats every 256 bytes. Adding i / 1000 shifts the pattern, so byte 1024 is 1
    // while byte 0 is 0, and a lost or doubled block shows.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + i / 1000);
    WriteBytes(site_->path() / "big.bin", big);
    WriteBytes(site_->path() / "empty.txt", "");
    fs::create_directories(site_->path() / "sub");
    WriteBytes(site_->path() / "sub" / "index.html", "inside sub");
    server_ = LocalServer::Start({"/usr/bin/python3", KVQ_STATIC_SERVER_SCRIPT, "{port_file}", site_->path().string()})
                  .release();
  }
  static void TearDownTestSuite() {
    // The server goes first, because it serves out of the folder deleted next.
    delete server_;
    delete site_;
  }
  // A fatal failure here skips the test body, so the tests can use server_ without checking it.
  void SetUp() override { ASSERT_NE(server_, nullptr) << "no local HTTP server"; }

  static TempFolder* site_;
  static LocalServer* server_;
  TempFolder dir_;
};
TempFolder* Download::site_ = nullptr;
LocalServer* Download::server_ = nullptr;

TEST_F(Download, StoresBodiesExactlyToFileAndMemory) {
  const std::string big = ReadBytes(site_->path() / "big.bin");
  struct Case {
    const char* object;
    std::string expected;
  } cases[] = {
      {"/big.bin", big},
      {"/empty.txt", ""},
      {"/sub", "inside sub"},  // answered with a redirect to "/sub/"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    const std::string target = dir_ / "target.bin";
    // Longer than two of the bodies, so leftovers of the old content would show if the file were
    // not truncated.
    WriteBytes(target, "previous content that must go");
    EXPECT_EQ(HttpDownloadFile(server_->Url(c.object), target), 0);
    // Tells an empty body stored as an empty file from no file at all.
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(ReadBytes(target), c.expected);

    // Filled beforehand: the body must replace the vector's content, not be appended to it.
    std::vector<std::uint8_t> bytes = {1, 2, 3};
    EXPECT_TRUE(DownloadToMemory(server_->Url(c.object), bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.expected);
  }
}

TEST_F(Download, AnErrorPageIsStoredLikeAnyOtherAnswer) {
  const std::string target = dir_ / "missing.html";
  // 0 means only that an answer was stored. A caller that needs the real document has to look at
  // the content.
  EXPECT_EQ(HttpDownloadFile(server_->Url("/no-such-file.pdf"), target), 0);
  const std::string page = ReadBytes(target);
  EXPECT_NE(page.find("404"), std::string::npos) << page;
}

TEST_F(Download, ToAGbkFileName) {
  const std::string target = dir_ / "文档.bin";
  EXPECT_EQ(HttpDownloadFile(server_->Url("/sub/index.html"), target), 0);
  // Written under the narrow name and read back under the UTF-8 one, so both must lead to the same
  // file.
  EXPECT_EQ(ReadBytes(dir_.path() / fs::path(u8"文档.bin")), "inside sub");
}

TEST_F(Download, FailuresAndTheirCodes) {
  const std::string target = dir_ / "kept.bin";
  WriteBytes(target, "kept");
  // An empty URL or an empty target is an argument error, -1; whatever fails after that gives -6.
  EXPECT_EQ(HttpDownloadFile("", target), -1);
  EXPECT_EQ(HttpDownloadFile(server_->Url("/big.bin"), ""), -1);
  // Nobody answers: the existing file is left alone.
  const std::string closed = "http://127.0.0.1:" + std::to_string(kvq::testing::ClosedPort()) + "/x";
  EXPECT_EQ(HttpDownloadFile(closed, target), -6);
  EXPECT_EQ(ReadBytes(target), "kept");
  std::vector<std::uint8_t> bytes;
  EXPECT_FALSE(DownloadToMemory(closed, bytes));
  // The file cannot be created.
  EXPECT_EQ(HttpDownloadFile(server_->Url("/big.bin"), dir_ / "no-such-folder/x.bin"), -6);
  // Not a URL at all, or a scheme the downloads do not speak.
  EXPECT_EQ(HttpDownloadFile("not a url", target), -6);
  EXPECT_EQ(HttpDownloadFile("file:///etc/passwd", target), -6);
  // Neither refused URL may have opened or truncated the target.
  EXPECT_EQ(ReadBytes(target), "kept");
}

}  // namespace
}  // namespace kvq::util
