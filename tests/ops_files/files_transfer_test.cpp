// Upload, delete and list against the simulator's file store, over TCP and
// the simulated HID bus; the template channel over HID.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/base64.h"
#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "files_support.h"
#include "local_server.h"
#include "ops/file_transfer.h"
#include "platform/fs.h"
#include "sim/responder.h"
#include "test_support/temp_dir.h"

namespace kvq::filetest {
namespace {

class FileTransferTest : public ::testing::TestWithParam<sim::Transport> {
 protected:
  // Each test gets its own terminal, so its file store starts empty and its request counts start
  // at zero.
  SignLink link_{{GetParam(), /*defaults=*/true, /*customer_delay_ms=*/0}};
  DeviceSession& s() { return *link_.session(); }
};

TEST_P(FileTransferTest, UploadedFilesAreListedAndDeleted) {
  // The ending is in capitals on purpose: it must still give format 2, and the name must keep its
  // case in the request and in the list.
  const std::string video = MakeFile(link_, "a.MP4", 5000);
  const std::string picture = MakeFile(link_, "b.png", 70);
  ASSERT_EQ(ops::FileUpload(s(), video), kOk);
  // The request: the JSON item with the bare name, then the file byte for byte.
  std::optional<Transfer> sent = LastTransfer(link_.sim(), tag::kFileUpload);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->json, R"({"pFilename":"a.MP4","format":2,"type":0})");
  EXPECT_EQ(sent->file, ReadFile(video));
  ASSERT_EQ(ops::FileUpload(s(), picture), kOk);
  // The count of 2 makes the helper wait for the second request; with 1 it could return the first
  // upload again.
  EXPECT_EQ(LastTransfer(link_.sim(), tag::kFileUpload, 2)->json,
            R"({"pFilename":"b.png","format":0,"type":0})");

  ops::FileListResult list = ops::GetFileList(s());
  EXPECT_EQ(list.code, kOk);
  EXPECT_EQ(list.text, "a.MP4;b.png");
  EXPECT_EQ(ops::FileDelete(s(), "a.MP4"), kOk);
  EXPECT_EQ(ops::FileDelete(s(), "a.MP4"), kErrProtocol);  // no longer there
  EXPECT_EQ(ops::GetFileList(s()).text, "b.png");
  EXPECT_EQ(ops::FileDelete(s(), "b.png"), kOk);
  // An empty store has no list to give: an empty text, and no failure.
  list = ops::GetFileList(s());
  EXPECT_EQ(list.code, kOk);
  EXPECT_EQ(list.text, "");
}

TEST_P(FileTransferTest, UnknownFormatIsRefusedAfterTheLinkCheckBeforeAnyFileIsRead) {
  // The file does not exist: reading it would give -6.
  EXPECT_EQ(ops::FileUpload(s(), link_.temp().File("a.gif")), kErrInvalidArg);
  // One link check and no upload show where the refusal happens: the terminal was asked whether it
  // is there, and then the format was turned down.
  EXPECT_EQ(link_.sim().RequestCount(tag::kLinkCheck), 1u);
  EXPECT_EQ(link_.sim().RequestCount(tag::kFileUpload), 0u);
}

// What FileName is, by its length: shorter than 1024 characters a path whose
// name gives the format; exactly 1024 a URL with a server name (downloaded)
// or else a path, both format 0; longer, Base64 data.
TEST_P(FileTransferTest, FileNameIsAPathAUrlOrDataByItsLength) {
  testsupport::TempDir site;
  const std::string picture(700, 'p'), clip(900, 'c');
  WriteFile(site.File("face.jpg"), picture);
  WriteFile(site.File("clip.mp4"), clip);
  auto server = testing::LocalServer::Start(
      {"/usr/bin/python3", KVQ_STATIC_SERVER_SCRIPT, "{port_file}", site.path().string()});
  ASSERT_TRUE(server);
  // A URL of `n` characters: the query pads it, the server ignores it.
  auto url_of = [&](const std::string& object, std::size_t n) {
    // The length n must not be below that of the URL with its query start, because the subtraction
    // is unsigned.
    std::string url = server->Url(object + "?pad=");
    return url + std::string(n - url.size(), 'u');
  };
  // A file whose path has `n` characters and ends with `ending`, in folders
  // of at most 200 characters a name.
  auto path_of = [&](std::size_t n, const std::string& ending, std::size_t size) {
    std::string path = link_.temp().path().string();
    // Each folder adds 201 characters, and the bound leaves room for the last slash and the
    // ending. With a base of 30, n of 1024 and ".gif", four folders lead to 834; the name is then
    // 185 letters and the ending, and 834 + 1 + 185 + 4 is 1024.
    while (n - path.size() > 201 + ending.size()) {
      path += "/" + std::string(200, 'd');
      std::filesystem::create_directories(path);
    }
    path += "/" + std::string(n - path.size() - 1 - ending.size(), 'f') + ending;
    WriteFile(path, std::string(size, 'f'));
    return path;
  };
  std::string closed_url = "http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/x.jpg?";
  // The padding follows the question mark, so it brings the URL to the length at which it is
  // downloaded without changing the object asked for.
  closed_url += std::string(1024 - closed_url.size(), 'u');
  const std::string temp_name = "TestTemp0.jpg";
  // The two files differ in size, so the bytes in the request show which of them was sent.
  const std::string long_gif = path_of(1024, ".gif", 300), long_mp4 = path_of(1024, ".mp4", 400);
  const std::string base_gif = long_gif.substr(long_gif.rfind('/') + 1);
  const std::string base_mp4 = long_mp4.substr(long_mp4.rfind('/') + 1);
  const std::string data(771, 'b');  // 1028 characters of Base64
  struct Case {
    const char* name;
    std::string file_name;
    std::size_t length;  // 0: shorter than 1024
    int code;
    std::string json, bytes;  // of the request, when one goes out
  };
  // The same ending is treated differently by length: ".gif" is refused on a short path but goes
  // out as format 0 at 1024 characters, and ".mp4" is sent there as format 0 and not 2. One
  // character more turns a working URL into data that fails to decode.
  const Case cases[] = {
      {"short path with .jpg", MakeFile(link_, "a.jpg", 50), 0, kOk,
       R"({"pFilename":"a.jpg","format":0,"type":0})", ReadFile(link_.temp().File("a.jpg"))},
      {"short path with .gif", MakeFile(link_, "a.gif", 50), 0, kErrInvalidArg, "", ""},
      {"short URL is a path", server->Url("/face.jpg"), 0, kErrLocalFile, "", ""},
      {"short URL without a format", server->Url("/face"), 0, kErrInvalidArg, "", ""},
      {"path with .gif", long_gif, 1024, kOk,
       R"({"pFilename":")" + base_gif + R"(","format":0,"type":0})", std::string(300, 'f')},
      {"path with .mp4", long_mp4, 1024, kOk,
       R"({"pFilename":")" + base_mp4 + R"(","format":0,"type":0})", std::string(400, 'f')},
      {"no such path", long_gif.substr(0, long_gif.size() - 4) + ".jpx", 1024, kErrLocalFile, "", ""},
      {"URL of a picture", url_of("/face.jpg", 1024), 1024, kOk,
       R"({"pFilename":")" + temp_name + R"(","format":0,"type":0})", picture},
      {"URL of a video", url_of("/clip.mp4", 1024), 1024, kOk,
       R"({"pFilename":")" + temp_name + R"(","format":0,"type":0})", clip},
      {"URL nobody answers", closed_url, 1024, kErrLocalFile, "", ""},
      {"Base64", util::Base64Encode(data), 1028, kOk,
       R"({"pFilename":")" + temp_name + R"(","format":0,"type":0})", data},
      {"URL is no Base64", url_of("/face.jpg", 1025), 1025, kErrLocalFile, "", ""},
  };
  std::size_t uploads = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The length is checked first, since a name off by one character would silently test another
    // branch.
    if (c.length == 0) {
      ASSERT_LT(c.file_name.size(), 1024u);
    } else {
      ASSERT_EQ(c.file_name.size(), c.length);
    }
    EXPECT_EQ(ops::FileUpload(s(), c.file_name), c.code);
    if (c.code != kOk) continue;
    // The counter rises for successful cases alone, so it is both the number of requests to wait
    // for and the total expected after the loop.
    const std::optional<Transfer> sent = LastTransfer(link_.sim(), tag::kFileUpload, ++uploads);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->json, c.json);
    EXPECT_EQ(sent->file, c.bytes);
  }
  EXPECT_EQ(link_.sim().RequestCount(tag::kFileUpload), uploads);
  EXPECT_FALSE(plat::FileExists(ops::UploadTempPath()));
}

TEST_P(FileTransferTest, BadUploadsGiveTheirCodeLeaveNoTemporaryFileAndTheNextWorks) {
  const std::string empty = link_.temp().File("empty.jpg");
  WriteFile(empty, "");
  // A folder with a picture's ending passes the format check and has to fail at the reading step.
  const std::string folder = link_.temp().File("folder.jpg");
  std::filesystem::create_directories(folder);
  struct Case {
    std::string name;
    int code;
  };
  const Case cases[] = {
      {"", kErrInvalidArg},
      {link_.temp().File("missing.jpg"), kErrLocalFile},
      {empty, kErrLocalFile},
      {folder, kErrLocalFile},
      {std::string(1500, '!'), kErrLocalFile},              // long, but not Base64
      {"http://127.0.0.1:1/nothing.jpg", kErrLocalFile},    // nobody answers
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ops::FileUpload(s(), c.name), c.code) << c.name.substr(0, 60);
    EXPECT_FALSE(plat::FileExists(ops::UploadTempPath())) << c.name.substr(0, 60);
  }
  // An empty file returns the same code as a missing one, so the log text is what shows that it
  // was recognised as empty.
  EXPECT_NE(link_.LogText().find("文件为空"), std::string::npos);
  EXPECT_EQ(link_.sim().RequestCount(tag::kFileUpload), 0u);

  // Base64 data goes through the temporary file, which is gone afterwards.
  const std::string bytes(1200, 'k');
  // 1200 bytes give 1600 Base64 characters, well past the limit for paths. The upload succeeds on
  // the session that has just seen six failures.
  ASSERT_EQ(ops::FileUpload(s(), util::Base64Encode(bytes)), kOk);
  EXPECT_EQ(LastTransfer(link_.sim(), tag::kFileUpload)->file, bytes);
  EXPECT_EQ(LastTransfer(link_.sim(), tag::kFileUpload)->json,
            R"({"pFilename":"TestTemp0.jpg","format":0,"type":0})");
  EXPECT_FALSE(plat::FileExists(ops::UploadTempPath()));
}

TEST_P(FileTransferTest, ProgressWindowOnlyForLargeUploadsOverUsb) {
  // This must be the same text the upload builds, member for member, because its length enters the
  // size of the payload.
  JsonMessage json;
  json.AddString("pFilename", "big.jpg");
  json.AddInt("format", 0);
  json.AddInt("type", 0);
  // The JSON has 43 characters and the item heads take 10 bytes, so the file is 53 bytes smaller
  // than the limit and the payload meets it exactly. One byte more crosses it.
  const std::size_t at_limit = FileSizeForPayload(json.ToText(), ops::kUploadWindowPayload);
  std::size_t uploads = 0;
  for (std::size_t size : {at_limit, at_limit + 1}) {
    auto seen = WatchProgressWindow(link_.sim(), tag::kFileUpload);
    ASSERT_EQ(ops::FileUpload(s(), MakeFile(link_, "big.jpg", size)), kOk);
    // Waiting for the transfer comes before reading the flag: a TCP upload can return while the
    // terminal is still receiving, and the flag would then still be -1.
    ASSERT_EQ(LastTransfer(link_.sim(), tag::kFileUpload, ++uploads)->file.size(), size);
    const bool shown = GetParam() == sim::Transport::kHid && size > at_limit;
    EXPECT_EQ(seen->load() == 1, shown) << size;
  }
}

TEST_P(FileTransferTest, ListOf1023BytesIsWholeAndOf1024Refused) {
  for (std::size_t n : {std::size_t{1023}, std::size_t{1024}}) {
    const std::string text(n, 'x');
    link_.sim().SetHandler(tag::kFileList, [text](const sim::Request& q, sim::Responder& a) {
      // Over HID the bare tag goes out ahead of the list itself; over TCP the list is the whole
      // answer.
      if (a.transport() == sim::Transport::kHid) a.SendTag(q.tag);
      a.SendChecked(q.tag, text);
    });
    const ops::FileListResult list = ops::GetFileList(s());
    if (n < ops::kFileListLimit) {
      EXPECT_EQ(list.code, kOk);
      EXPECT_EQ(list.text, text);
    } else {
      // A list that reaches the limit is refused as a whole and gives no text, so a caller never
      // gets one cut off in the middle of a name.
      EXPECT_EQ(list.code, kErrBadData);
      EXPECT_EQ(list.text, "");
    }
  }
  // A terminal that drops the link instead of answering is a failure, not an empty list.
  link_.sim().SetHandler(tag::kFileList, [](const sim::Request&, sim::Responder& a) {
    if (a.transport() == sim::Transport::kHid) a.SendStopAnswer();
    a.CloseConnection();
  });
  // The exact code is left open here; what matters is that the failure cannot be mistaken for the
  // empty store, which gives kOk.
  EXPECT_NE(ops::GetFileList(s()).code, kOk);
  // With the usual handler back, the same session must be able to fetch the list again after the
  // dropped link.
  link_.sim().ResetHandler(tag::kFileList);
  EXPECT_EQ(ops::GetFileList(s()).code, kOk);
}

INSTANTIATE_TEST_SUITE_P(Transports, FileTransferTest,
                         ::testing::Values(sim::Transport::kTcp, sim::Transport::kHid), TransportName);

TEST(TemplateTest, VersionAndReplacementOverUsb) {
  SignLink link({sim::Transport::kHid, true, 0});
  DeviceSession& s = *link.session();
  std::string version;
  ASSERT_EQ(ops::GetTemplateVer(s, &version), kOk);
  EXPECT_EQ(version, "V1.0.0");

  // Neither an empty text nor valid JSON that is an array will do as a template.
  EXPECT_EQ(ops::UpdateTemplate(s, ""), kErrInvalidArg);
  EXPECT_EQ(ops::UpdateTemplate(s, "[1,2]"), kErrInvalidArg);
  // Long enough for several reports; the written-out line breaks are dropped.
  const std::string filler(3000, 'f');
  // In the raw string the line break is four characters, a backslash with r and a backslash with
  // n, not real control characters. They must be gone from what is sent, so "x" and "y" end up
  // side by side.
  ASSERT_EQ(ops::UpdateTemplate(s, R"({"version":"2.5","a":"x\r\ny)" + filler + R"("})"), kOk);
  ASSERT_EQ(ops::GetTemplateVer(s, &version), kOk);
  EXPECT_EQ(version, "2.5");
  std::string sent;
  // Later matches replace earlier ones, so this ends with the last such request. Its text is
  // Base64 and is decoded before the comparison.
  for (const sim::Request& q : link.sim().Requests()) {
    if (q.form == sim::RequestForm::kSignature && q.tag == 0x3F) sent = std::string(q.text());
  }
  const auto decoded = util::Base64DecodeStrict(sent);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()),
            R"({"version":"2.5","a":"xy)" + filler + R"("})");
}

TEST(TemplateTest, NoUsbTerminal) {
  SignLink link({sim::Transport::kTcp, true, 0});
  // The old text is there to prove that a failed call clears the output and does not leave the
  // previous version standing.
  std::string version = "old";
  EXPECT_EQ(ops::GetTemplateVer(*link.session(), &version), kErrUnreachable);
  EXPECT_EQ(version, "");
}

}  // namespace
}  // namespace kvq::filetest
