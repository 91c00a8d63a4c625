// Word documents given as URLs: downloaded to the temporary .doc, logged,
// converted (by a stand-in converter), and cleaned up as each method says.
#include <gtest/gtest.h>

#include "local_server.h"
#include "platform/fs.h"
#include "temp_folder.h"
#include "common/base64.h"
#include "common/file_io.h"
#include "util/word_pdf.h"

namespace kvq::util {
namespace {

using kvq::testing::LocalServer;
using kvq::testing::ReadBytes;
using kvq::testing::TempFolder;
using kvq::testing::WriteBytes;

constexpr int kDevice = 5;

// Serves one document over loopback and replaces the converter and the log with recorders, so a
// test can see what was downloaded, which paths were used and what was logged.
class WordUrl : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(site_.path() / "letter.docx", "the word document");
    server_ = LocalServer::Start({"/usr/bin/python3", KVQ_STATIC_SERVER_SCRIPT, "{port_file}", site_.path().string()});
    ASSERT_NE(server_, nullptr);
    context_.device_number = kDevice;
    context_.log = [this](std::string_view line) { log_.emplace_back(line); };
    context_.convert = [this](const std::string& word, const std::string& pdf) {
      converted_word_ = word;
      // Read during the conversion, because WordToPDFBase64 has removed the temporary by the time
      // it returns.
      document_ = ReadBytes(plat::NativePath(word));
      // 13 is the length of the text without its terminating zero, so the file compares equal to
      // the plain literal.
      WriteWholeFile(pdf, "%PDF-1.4 fake", 13);
      return 0;
    };
  }

  TempFolder site_;
  TempFolder dir_;
  std::unique_ptr<LocalServer> server_;
  WordContext context_;
  std::vector<std::string> log_;
  std::string converted_word_;
  std::string document_;
};

TEST_F(WordUrl, WordToPdfDownloadsLogsAndKeepsTheDownload) {
  const std::string url = server_->Url("/letter.docx");
  const std::string pdf = dir_ / "out.pdf";
  EXPECT_EQ(WordToPDF(url, pdf, context_), 0);
  // One line per call: the source, four spaces, the target.
  EXPECT_EQ(log_, std::vector<std::string>{url + "    " + pdf});
  EXPECT_EQ(converted_word_, TempWordPath(kDevice));
  EXPECT_EQ(converted_word_, "C:\\Users\\Public\\TestTemp5.doc");
  EXPECT_EQ(document_, "the word document");
  EXPECT_EQ(ReadBytes(pdf), "%PDF-1.4 fake");
  EXPECT_TRUE(plat::FileExists(TempWordPath(kDevice)));
  // WordToPDF leaves its download at a fixed path outside the test's folders, so the test has to
  // remove it.
  plat::RemoveFile(TempWordPath(kDevice));
}

TEST_F(WordUrl, WordToPdfBase64DownloadsAndRemovesBothTemporaries) {
  const std::string url = server_->Url("/letter.docx");
  EXPECT_EQ(WordToPDFBase64(url, context_), Base64Encode(std::string_view("%PDF-1.4 fake")));
  // The caller names no PDF here, so the log shows the temporary one.
  EXPECT_EQ(log_, std::vector<std::string>{url + "    " + TempPdfPath(kDevice)});
  EXPECT_EQ(document_, "the word document");
  EXPECT_FALSE(plat::FileExists(TempWordPath(kDevice)));
  EXPECT_FALSE(plat::FileExists(TempPdfPath(kDevice)));
}

TEST_F(WordUrl, AFailedDownloadIsALocalFileError) {
  const std::string url =
      "http://127.0.0.1:" + std::to_string(kvq::testing::ClosedPort()) + "/letter.docx";
  EXPECT_EQ(WordToPDF(url, dir_ / "out.pdf", context_), -6);
  // This method has no result code to return, so an empty text stands for the failure.
  EXPECT_EQ(WordToPDFBase64(url, context_), "");
  // Still empty after both calls: the converter is not run when the download fails.
  EXPECT_TRUE(converted_word_.empty());
}

}  // namespace
}  // namespace kvq::util
