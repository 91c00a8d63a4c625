// A terminal that drops or garbles its signing reply at any byte: at every
// offset of the first 64 bytes and at a spread of offsets through a 1 MiB
// signed document, over TCP (the connection closes there) and over HID (the
// reports stop there; the stop answer follows when the PC still waits). Every signing ends with
// its code in time, leaves no result or temporary file behind, and the next
// signing reaches the terminal again and succeeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "devicelink/packet.h"
#include "devicelink/split_reply.h"
#include "platform/fs.h"
#include "test_support/sign_link.h"

namespace kvq::signtest {
namespace {

namespace fs = std::filesystem;

constexpr char kDoc[] = "%PDF-1.4 original";
// A result that writes both the trajectory and the photo file on success.
constexpr char kJson[] =
    R"({"xml":"<ArrayOfPS xmlns:xsi=\"10,10\"/>","SignName":"U04=","FingerPrint":"RlA=","photo":"UEhPVE8="})";
constexpr int kCompletionDeadlineMs = 20000;

const std::set<int> kFailureCodes = {kErrRefused, kErrUnreachable, kErrSend,   kErrReceive,
                                     kErrProtocol, kErrStop,       kErrBadData};

std::string SignedDocument() {
  std::string big(1 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 9));
  return big;
}

// Every byte of the first 64, then offsets spread through the rest (the ends
// of the document and of the result among them).
std::vector<std::size_t> Offsets(std::size_t total, std::size_t document) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < 64; ++i) at.push_back(i);
  constexpr std::size_t kSpread = 24;
  for (std::size_t i = 1; i < kSpread; ++i) at.push_back(64 + (total - 64) * i / kSpread);
  for (std::size_t edge : {10 + document - 1, 10 + document, 10 + document + 5, total - 1}) at.push_back(edge);
  return at;
}

// Over HID the last report of a cut reply is filled with zeros. Does the PC
// wait for more reports after these bytes? Only then may the terminal's stop
// answer follow: one that came after the PC had given up would be a stray
// answer to the next operation.
bool PcWaitsForMore(std::string_view sent) {
  const std::size_t padded = std::max<std::size_t>(1, (sent.size() + 1023) / 1024) * 1024;
  std::string first(sent.substr(0, 10));
  first.resize(10, '\0');
  const auto* b = reinterpret_cast<const std::uint8_t*>(first.data());
  const std::uint32_t total = GetLe32(b + 1);
  const std::uint32_t second = GetLe32(b + 6);
  if (b[0] != tag::kSign || total < 1 || total > kHidMaxReplyLength || second < 1 ||
      second > kHidMaxReplyLength) {
    return false;
  }
  return kHeaderSize + total > padded;
}

// The files of a folder (names only), to see that a failure left none behind.
std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

class SignFaultSweepTest : public testing::TestWithParam<sim::Transport> {
 protected:
  SignFaultSweepTest() : link_({GetParam(), true}) {
    doc_ = link_.temp().File("doc.pdf");
    xml_ = link_.temp().File("sign.xml");
    photo_ = link_.temp().File("photo.jpg");
    WriteFile(doc_, kDoc);
    public_dir_ = std::getenv("KVQ_PUBLIC_DIR");
  }

  bool tcp() const { return GetParam() == sim::Transport::kTcp; }

  // One signing; the completion's code (the test fails when none comes in time).
  int Sign() {
    EXPECT_EQ(ops::DoStartSign(link_.session(), doc_, xml_, "L", photo_, 20, out_.SignDone()), kOk);
    const auto got = out_.Wait(kCompletionDeadlineMs);
    EXPECT_TRUE(got) << "no completion in time";
    return got ? got->code : kOk;
  }

  // A failed signing wrote no result file and left no temporary document.
  void ExpectNothingLeft(const std::string& where) {
    EXPECT_FALSE(plat::FileExists(xml_)) << where;
    EXPECT_FALSE(plat::FileExists(photo_)) << where;
    EXPECT_EQ(FilesIn(public_dir_), public_before_) << where;
  }

  // After the fault the terminal answers properly again: the next signing
  // connects (TCP) or opens the device (HID) afresh and succeeds.
  void ExpectNextSigningSucceeds(const std::string& where) {
    link_.sim().SetHandler(tag::kSign, [](const sim::Request&, sim::Responder& a) {
      a.SendSplitReply(tag::kSign, "%PDF-1.4 signed", kJson);
    });
    EXPECT_EQ(Sign(), kOk) << where;
    EXPECT_EQ(ReadFile(photo_), "PHOTO") << where;
    std::error_code ec;
    fs::remove(xml_, ec);
    fs::remove(photo_, ec);
  }

  // The reply cut after `offset` bytes (TCP: the connection closes; HID: the
  // reports end there and the stop answer follows), or with the byte at
  // `offset` inverted and the reply sent whole.
  // The future is ready once the terminal has done everything it does
  // about the reply (over TCP: closed the connection).
  std::future<void> Fault(const std::string& reply, std::size_t offset, bool garble) {
    const bool over_tcp = tcp();
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> handled = done->get_future();
    link_.sim().SetHandler(tag::kSign, [reply, offset, garble, over_tcp, done](const sim::Request&,
                                                                                sim::Responder& a) {
      std::string sent = reply;
      if (garble) sent[offset] = static_cast<char>(~sent[offset]);
      else if (!over_tcp) sent.resize(offset);
      if (over_tcp && !garble) a.DropConnectionAfter(offset);
      a.SendRaw(sent);
      // Whatever the PC made of it, a reply it still waits for ends here.
      if (over_tcp) a.CloseConnection();
      else if (PcWaitsForMore(sent)) a.SendStopAnswer();
      done->set_value();
    });
    return handled;
  }

  void Sweep(const std::string& reply, const std::vector<std::size_t>& offsets, bool garble) {
    public_before_ = FilesIn(public_dir_);
    for (std::size_t offset : offsets) {
      const std::string where = (garble ? "garbled at " : "cut after ") + std::to_string(offset);
      std::future<void> handled = Fault(reply, offset, garble);
      const int code = Sign();
      // The PC may have finished with the reply before the terminal closed
      // the connection behind it; the next signing is to find it closed,
      // not race the close.
      ASSERT_EQ(handled.wait_for(std::chrono::milliseconds(kCompletionDeadlineMs)), std::future_status::ready)
          << where;
      if (garble && code == kOk) {
        // A changed document byte is not detectable (the reply has no
        // check sum); the signing then succeeds with that document.
        std::error_code ec;
        fs::remove(xml_, ec);
        fs::remove(photo_, ec);
      } else {
        EXPECT_TRUE(kFailureCodes.count(code)) << where << ": " << code;
        ExpectNothingLeft(where);
      }
      ExpectNextSigningSucceeds(where);
    }
  }

  SignLink link_;
  std::string doc_, xml_, photo_, public_dir_;
  std::set<std::string> public_before_;
  Outcomes out_;
};

TEST_P(SignFaultSweepTest, ReplyCutAtAnyOffset) {
  const std::string document = SignedDocument();
  const std::vector<std::uint8_t> r = EncodeSplitReply(tag::kSign, document, kJson);
  const std::string reply(r.begin(), r.end());
  Sweep(reply, Offsets(reply.size(), document.size()), false);
}

TEST_P(SignFaultSweepTest, ReplyGarbledInItsHeadersAndResult) {
  // A short document so that the sweep reaches into the result JSON.
  const std::string document = "%PDF-1.4 signed";
  const std::vector<std::uint8_t> r = EncodeSplitReply(tag::kSign, document, kJson);
  const std::string reply(r.begin(), r.end());
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < 64 && i < reply.size(); ++i) offsets.push_back(i);
  Sweep(reply, offsets, true);
}

INSTANTIATE_TEST_SUITE_P(Links, SignFaultSweepTest,
                         testing::Values(sim::Transport::kTcp, sim::Transport::kHid),
                         [](const auto& p) {
                           return std::string(p.param == sim::Transport::kTcp ? "Tcp" : "Hid");
                         });

}  // namespace
}  // namespace kvq::signtest
