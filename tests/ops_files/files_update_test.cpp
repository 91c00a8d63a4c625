// The interactive update (file dialog, progress window, the terminal's
// restart) and the asynchronous update (one at a time, the link held).
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "devicelink/report_markers.h"
#include "devicelink/packet.h"
#include "files_support.h"
#include "ops/file_transfer.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "test_support/wait.h"

namespace kvq::filetest {
namespace {

// The type follows from which known extension occurs anywhere in the name, not from the ending
// alone. When two occur, the one with the higher number wins: a.bin.zip gives 3 although it ends
// in .zip, and a.apk.sys gives 2. A name with none of the four gives no type at all, which is
// distinct from type 0.
TEST(UpdateTypeTest, ExtensionsAndTheLaterRowWins) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"x.apk", 0}, {"x.zip", 1}, {"x.sys", 2}, {"x.bin", 3},
      {"a.bin.zip", 3}, {"a.zip.bin", 3}, {"a.apk.sys", 2}, {"x.exe", std::nullopt},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(ops::UpdateType(path), type) << path;
  // The upper-case extension shows that the match ignores case here.
  EXPECT_EQ(ops::UploadFormat("a.MP4"), 2);
  EXPECT_EQ(ops::UploadFormat("a.gif"), std::nullopt);
}

// Answers the file dialog with `path` for the length of a test.
class DialogAnswer {
 public:
  // The path is captured by value, so the chooser does not depend on this object's storage. It
  // returns the same path whatever the dialog options are.
  explicit DialogAnswer(std::string path) {
    plat::SetFileDialogChooser([path](const plat::OpenFileDialogOptions&) { return path; });
  }
  // The chooser is process-wide state. Clearing it restores the cancelled dialog, which
  // RefusedChoices relies on in its first check.
  ~DialogAnswer() { plat::SetFileDialogChooser(nullptr); }
};

class InteractiveUpdateTest : public testing::TestWithParam<sim::Transport> {
 protected:
  SignLink link_{{GetParam(), true, 0}};
  DeviceSession& s() { return *link_.session(); }
};

// The progress window depends on the whole payload, which is the JSON text plus the file, so the
// file size is worked back from the limit. A payload exactly at the limit shows no window, and one
// byte more shows one.
TEST_P(InteractiveUpdateTest, WindowAbove100KiBOfPayload) {
  // This must repeat the update's own request member for member and in the same order. Its length
  // sets the tested file size, and its text is compared with what the terminal received. Type 1 is
  // the value UpdateType gives for .zip.
  JsonMessage json;
  json.AddString("pFilename", "fw.zip");
  json.AddInt("format", 0);
  json.AddInt("type", 1);
  const std::size_t at_limit = FileSizeForPayload(json.ToText(), ops::kUpdateWindowPayload);
  for (std::size_t size : {at_limit, at_limit + 1}) {
    const std::string path = MakeFile(link_, "fw.zip", size);
    DialogAnswer answer(path);
    // The watch has to be in place before Update runs, because Update returns after the transfer
    // and the window would be missed.
    auto seen = WatchProgressWindow(link_.sim(), tag::kUpdate);
    ASSERT_EQ(ops::Update(s()), kOk) << size;
    std::optional<Transfer> sent = LastTransfer(link_.sim(), tag::kUpdate);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->json, json.ToText());
    EXPECT_EQ(sent->file, ReadFile(path));
    EXPECT_EQ(seen->load(), size > at_limit ? 1 : 0) << size;
  }
}

// Each refusal is decided before the terminal hears of the update. An unsupported extension is an
// argument error even though the file exists and holds 10 bytes, while an empty file and a missing
// one both count as local file errors.
TEST_P(InteractiveUpdateTest, RefusedChoices) {
  EXPECT_EQ(ops::Update(s()), kErrInvalidArg);  // no chooser: the dialog was cancelled
  const std::string empty = link_.temp().File("e.apk");
  WriteFile(empty, "");
  const std::pair<std::string, int> cases[] = {
      {MakeFile(link_, "fw.exe", 10), kErrInvalidArg},
      {empty, kErrLocalFile},
      {link_.temp().File("missing.apk"), kErrLocalFile},
  };
  for (const auto& [path, code] : cases) {
    DialogAnswer answer(path);
    EXPECT_EQ(ops::Update(s()), code) << path;
  }
  // The count covers the cancelled dialog and all three files: none of them led to a request.
  EXPECT_EQ(link_.sim().RequestCount(tag::kUpdate), 0u);
}

INSTANTIATE_TEST_SUITE_P(Transports, InteractiveUpdateTest,
                         testing::Values(sim::Transport::kTcp, sim::Transport::kHid), TransportName);

TEST_P(InteractiveUpdateTest, TerminalDroppingMidTransferFailsAndTheNextOperationWorks) {
  // TCP: the terminal takes no request this long and drops the connection
  // once it has seen the header. HID: it stops in the middle of the reports.
  const bool tcp = GetParam() == sim::Transport::kTcp;
  // A link of its own replaces the fixture's, because the request limit differs by transport. On
  // TCP the 64 KiB limit is far below the 1536 KiB file. On HID the limit is far above it, so the
  // stop answer below is what ends the transfer.
  SignLink link({GetParam(), true, 0, tcp ? 64u * 1024 : 0x3E7FFFFFu});
  link.sim().SetChunkAnswers(tag::kUpdate, [](const sim::ChunkContext& c) -> std::optional<sim::ChunkAnswer> {
    // Every other report is acknowledged, so the transfer is under way when the stop arrives at
    // index 5.
    if (c.index != 5) return sim::ChunkAnswer::Success();
    // The stop answer is a full-size report, zero-filled, with the signature at its start.
    std::vector<std::uint8_t> stop(kHidDataSize, 0);
    PutSignature(stop.data(), sig::kStopAnswer);
    return sim::ChunkAnswer::Raw(stop);
  });
  DialogAnswer answer(MakeFile(link, "fw.zip", 1536 * 1024));
  const int rc = ops::Update(*link.session());
  if (!tcp) {
    EXPECT_EQ(rc, kErrStop);
  } else {
    // A dropped connection may surface while sending, while receiving or as a broken exchange, so
    // three codes are accepted. The HID stop is an explicit answer and has one code.
    EXPECT_TRUE(rc == kErrSend || rc == kErrReceive || rc == kErrProtocol) << rc;
  }
  // A failed update must give the link back and leave the session usable. The same session is used
  // here without being set up again.
  ops::FileListResult list = ops::GetFileList(*link.session());
  EXPECT_EQ(list.code, kOk);
}

TEST(InteractiveUpdateTcpTest, NewSoftwareRestartsTheTerminalAndTheNextOperationReconnects) {
  SignLink link({sim::Transport::kTcp, true, 0});
  // The size is odd, so the file does not divide evenly into pieces of any power-of-two size above
  // one byte, and the end of the transfer is covered too.
  DialogAnswer answer(MakeFile(link, "app.apk", 3 * 1024 * 1024 + 17));
  ASSERT_EQ(ops::Update(*link.session()), kOk);
  EXPECT_TRUE(link.sim().LogContains("restarting"));
  // While the terminal restarts its connections close at once.
  link.sim().RefuseConnectionsFor(60000);
  // The exact code is left open; what matters is that the call fails while connections are
  // refused. Setting the refusal time to 0 afterwards ends the restart at once instead of after
  // the 60000 set above.
  EXPECT_NE(ops::GetFileList(*link.session()).code, kOk);
  EXPECT_TRUE(link.sim().LogContains("the terminal is restarting"));
  link.sim().RefuseConnectionsFor(0);
  EXPECT_EQ(ops::GetFileList(*link.session()).code, kOk);
  // The list went out on a second connection.
  EXPECT_FALSE(link.sim().TcpReceived(2).empty());
}

// Holds the asynchronous update's answer after its 50th report until released.
struct Gate {
  // Guards both flags. The simulator's side sets reached and waits for open; the test waits for
  // reached and sets open.
  std::mutex m;
  std::condition_variable cv;
  bool reached = false;
  bool open = false;
};

// The simulator withholds its answer to freeze the update halfway. While it is frozen, two further
// updates and a file list are tried and must be refused; then the gate opens and the first update
// has to finish with its data intact.
TEST(AsyncUpdateTest, OneAtATimeAndTheLinkIsHeldWhileItSends) {
  SignLink link({sim::Transport::kHid, true, 0});
  // Shared ownership keeps the gate alive for the handler. Locals are destroyed in reverse order,
  // so this handle goes before the link whose simulator still holds the callback.
  auto gate = std::make_shared<Gate>();
  link.sim().SetChunkAnswers(tag::kUpdate, [gate](const sim::ChunkContext& c) -> std::optional<sim::ChunkAnswer> {
    // Reports inside a group get no answer from here. With 50 reports to an answer, index 49 is
    // the first to pass, since 49 + 1 divides by 50.
    if ((c.index + 1) % ops::kUpdateReportsPerAnswer != 0) return std::nullopt;
    std::unique_lock<std::mutex> lock(gate->m);
    gate->reached = true;
    gate->cv.notify_all();
    // The predicate also covers a gate that is already open. It stays open after the release, so
    // later groups pass without waiting.
    gate->cv.wait(lock, [&] { return gate->open; });
    return sim::ChunkAnswer::Success();
  });
  const std::string path = MakeFile(link, "fw.bin", 120 * 1024);

  std::mutex m;
  std::condition_variable cv;
  std::vector<int> codes;
  // The callback refers to the test's locals, so these must outlive each update started with it.
  // It takes m, so the test must not hold m while waiting for a completion by other means than cv.
  auto done = [&](int code) {
    std::lock_guard<std::mutex> lock(m);
    codes.push_back(code);
    cv.notify_all();
  };
  ASSERT_EQ(ops::DoUpdateFile(link.session(), path, 0, done), kOk);
  {
    std::unique_lock<std::mutex> lock(gate->m);
    ASSERT_TRUE(gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->reached; }));
  }
  // A refused start reports through its return value. It must not call done as well, which the
  // later check for exactly one code confirms.
  EXPECT_EQ(ops::DoUpdateFile(link.session(), path, 0, done), kErrProtocol);
  EXPECT_EQ(ops::DoUpdateFileEx(link.session(), path, 0, done), kErrProtocol);
  EXPECT_EQ(ops::GetFileList(*link.session()).code, kErrProtocol);  // the link is the update's
  {
    // The flag changes under the mutex, so the handler cannot miss the change between testing the
    // predicate and going to sleep.
    std::lock_guard<std::mutex> lock(gate->m);
    gate->open = true;
  }
  gate->cv.notify_all();
  std::unique_lock<std::mutex> lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !codes.empty(); }));
  EXPECT_EQ(codes, std::vector<int>{kOk});
  // Released before the next update starts, because its completion needs the same mutex. It is
  // taken again for the second wait.
  lock.unlock();
  std::optional<Transfer> sent = LastTransfer(link.sim(), tag::kUpdate);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->json, R"({"type":3})");
  EXPECT_EQ(sent->file, ReadFile(path));
  // The completion alone does not show that the worker has ended, so the worker count is polled
  // before another update is started.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return link.session()->running_workers() == 0; }));
  // The next update starts again, and a file it cannot use ends in the completion.
  ASSERT_EQ(ops::DoUpdateFileEx(link.session(), link.temp().File("gone.bin"), 1, done), kOk);
  lock.lock();
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return codes.size() == 2; }));
  EXPECT_EQ(codes[1], kErrLocalFile);
}

// Without a worker the update is not running: -1 after the one box, no
// completion, and the next update starts.
TEST(AsyncUpdateTest, NoWorkerThreadGivesMinusOneAndTheNextUpdateStarts) {
  SignLink link({sim::Transport::kHid, true, 0});
  const std::string path = MakeFile(link, "fw.bin", 4 * 1024);
  std::vector<std::string> shown;
  // The observer refers to a local vector, so it has to be removed before the test returns.
  plat::SetMessageBoxObserver([&shown](const std::string& text) { shown.push_back(text); });
  plat::SetThreadStartFailureForTesting(true);
  const int rc = ops::DoUpdateFile(link.session(), path, 0, [](int) { ADD_FAILURE(); });
  // The forced failure is switched off right after the one call it is meant for; otherwise the
  // second update below could not get its thread either.
  plat::SetThreadStartFailureForTesting(false);
  plat::SetMessageBoxObserver(nullptr);
  EXPECT_EQ(rc, kErrInvalidArg);
  EXPECT_EQ(shown, std::vector<std::string>{"创建线程失败!"});
  EXPECT_EQ(link.sim().RequestCount(tag::kUpdate), 0u);

  std::mutex m;
  std::condition_variable cv;
  std::optional<int> code;
  // The same session and file are used again. A failed start that left the update marked as
  // running would make this one return kErrProtocol, as a second start does while an update is
  // sending.
  ASSERT_EQ(ops::DoUpdateFileEx(link.session(), path, 0,
                                [&](int c) {
                                  std::lock_guard<std::mutex> lock(m);
                                  code = c;
                                  cv.notify_all();
                                }),
            kOk);
  std::unique_lock<std::mutex> lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return code.has_value(); }));
  EXPECT_EQ(*code, kOk);
}

// The asynchronous update needs the USB link, so a TCP session is refused at the start. The result
// comes from the return value, and the callback fails the test if it runs.
TEST(AsyncUpdateTest, NoUsbTerminal) {
  SignLink link({sim::Transport::kTcp, true, 0});
  EXPECT_EQ(ops::DoUpdateFile(link.session(), "x.bin", 0, [](int) { ADD_FAILURE(); }),
            kErrUnreachable);
}

}  // namespace
}  // namespace kvq::filetest
