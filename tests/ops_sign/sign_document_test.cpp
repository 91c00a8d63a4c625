// The three document sources: Base64 text (longer than 1024 characters), a
// URL, a local path; "Format" from ".doc" anywhere; missing and empty files.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "common/base64.h"
#include "common/result_codes.h"
#include "platform/fs.h"
#include "platform/net.h"
#include "test_support/sign_link.h"

namespace kvq::signtest {
namespace {

class SignDocumentTest : public testing::Test {
 protected:
  void SetUp() override {
    link_.sim().SetHandler(tag::kSign, [](const sim::Request& q, sim::Responder& a) {
      a.SendSplitReply(q.tag, "SIGNED", kReplyJson);
    });
  }
  // Runs a basic signing request and returns the method's result; on 0 waits
  // for the completion.
  int StartSign(const std::string& pdf_path) {
    const int r = ops::DoStartSign(link_.session(), pdf_path, "", "L", "V", 20, out_.SignDone());
    if (r == kOk) {
      auto got = out_.Wait();
      EXPECT_TRUE(got && got->code == kOk);
    }
    return r;
  }
  std::string SentDocument() {
    auto sent = LastSignRequest(link_.sim(), tag::kSign);
    return sent ? sent->document : std::string("<none>");
  }
  std::string SentJson() {
    auto sent = LastSignRequest(link_.sim(), tag::kSign);
    return sent ? sent->json : std::string();
  }

  SignLink link_;
  Outcomes out_;
};

// The names in the public folder, where temporary files would go.
std::string PublicFiles() {
  std::string names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(plat::PublicDir(), ec))
    names += entry.path().filename().string() + " ";
  return names;
}

std::string Bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
  return s;
}

TEST_F(SignDocumentTest, ArgumentLengthDecidesBetweenPathAndBase64) {
  // 768 bytes encode to exactly 1024 characters: taken as a (missing) path.
  const std::string b1024 = util::Base64Encode(Bytes(768));
  ASSERT_EQ(b1024.size(), 1024u);
  EXPECT_EQ(StartSign(b1024), kErrLocalFile);
  EXPECT_EQ(link_.sim().RequestCount(tag::kSign), 0u);

  // One character more (a line break the decoder skips): decoded.
  EXPECT_EQ(StartSign(b1024 + "\n"), kOk);
  EXPECT_EQ(SentDocument(), Bytes(768));

  // The document goes out from memory: no temporary file is left behind.
  EXPECT_EQ(PublicFiles(), "");

  // Longer than 1024 but not Base64: no document.
  EXPECT_EQ(StartSign(std::string(1100, '%')), kErrLocalFile);
}

TEST_F(SignDocumentTest, ExtendedRequestDecodesIntoMemory) {
  const std::string doc = Bytes(2000);
  ASSERT_EQ(ops::DoStartSignEx1(link_.session(), 0, util::Base64Encode(doc), "L", 0, 20,
                                out_.SignDone()),
            kOk);
  ASSERT_TRUE(out_.Wait());
  EXPECT_EQ(SentDocument(), doc);
  EXPECT_EQ(PublicFiles(), "");
  // Text that is not Base64 is refused before anything is sent.
  EXPECT_EQ(ops::DoStartSignEx1(link_.session(), 0, std::string(1100, '*'), "L", 0, 20,
                                out_.SignDone()),
            kErrLocalFile);
  EXPECT_EQ(link_.sim().RequestCount(tag::kSign), 1u);
}

TEST_F(SignDocumentTest, DocAnywhereInThePathMeansWord) {
  struct Case {
    const char* rel;
    int format;
  };
  const Case cases[] = {
      {"contract.pdf", 0},
      {"contract.doc", 1},
      {"contract.docx", 1},
      {"letters.docs/contract.pdf", 1},  // in a folder name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    const std::string path = link_.temp().File(c.rel);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFile(path, "DOCUMENT");
    ASSERT_EQ(StartSign(path), kOk);
    EXPECT_NE(SentJson().find("\"Format\":" + std::to_string(c.format) + ","), std::string::npos)
        << SentJson();
    EXPECT_EQ(SentDocument(), "DOCUMENT");
  }
}

TEST_F(SignDocumentTest, MissingOrEmptyDocumentFailsBeforeAnyRequest) {
  EXPECT_EQ(StartSign(link_.temp().File("absent.pdf")), kErrLocalFile);
  const std::string empty = link_.temp().File("empty.pdf");
  WriteFile(empty, "");
  EXPECT_EQ(StartSign(empty), kErrLocalFile);
  EXPECT_NE(link_.LogText().find("文件为空"), std::string::npos);
  EXPECT_EQ(ops::DoPDFConfirm(link_.session(), empty, 20, out_.ConfirmDone()), kErrLocalFile);
  EXPECT_EQ(ops::DoKeyWordSign(link_.session(), empty, "L", 20, "K", 0, out_.SignDone()),
            kErrLocalFile);
  EXPECT_EQ(link_.sim().RequestCount(tag::kSign), 0u);
  EXPECT_EQ(link_.sim().RequestCount(tag::kPdfConfirm), 0u);
  EXPECT_EQ(out_.count(), 0u);
}

// Serves one HTTP answer with `body` to every client until stopped.
class TinyHttpServer {
 public:
  explicit TinyHttpServer(std::string body) : body_(std::move(body)) {
    EXPECT_TRUE(listener_.Listen("127.0.0.1", 0));
    thread_ = std::thread([this] {
      while (auto client = listener_.Accept()) {
        std::string request;
        char buf[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
          const std::size_t n = client->ReadSome(buf, sizeof buf);
          if (n == 0) break;
          request.append(buf, n);
        }
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " +
                                 std::to_string(body_.size()) + "\r\n\r\n";
        client->SendAll(head.data(), head.size());
        client->SendAll(body_.data(), body_.size());
        client->Close();
      }
    });
  }
  ~TinyHttpServer() {
    listener_.Close();
    thread_.join();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(listener_.Port()) + path;
  }

 private:
  std::string body_;
  plat::TcpListener listener_;
  std::thread thread_;
};

TEST_F(SignDocumentTest, UrlDocumentIsDownloaded) {
  TinyHttpServer server("%PDF-1.4 from the web");
  EXPECT_EQ(StartSign(server.Url("/docs/a.pdf")), kOk);
  EXPECT_EQ(SentDocument(), "%PDF-1.4 from the web");
  ASSERT_EQ(ops::DoStartSignEx1(link_.session(), 0, server.Url("/b.pdf"), "L", 0, 20,
                                out_.SignDone()),
            kOk);
  ASSERT_TRUE(out_.Wait());
  EXPECT_EQ(SentDocument(), "%PDF-1.4 from the web");
}

TEST_F(SignDocumentTest, UnreachableUrlGivesLocalFileError) {
  std::uint16_t port;
  {
    plat::TcpListener closed;
    ASSERT_TRUE(closed.Listen("127.0.0.1", 0));
    port = closed.Port();
  }
  EXPECT_EQ(StartSign("http://127.0.0.1:" + std::to_string(port) + "/x.pdf"), kErrLocalFile);
}

}  // namespace
}  // namespace kvq::signtest
