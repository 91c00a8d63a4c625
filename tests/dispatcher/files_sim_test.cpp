// The file-transfer commands through the dispatcher and the real device
// library against the simulator's file store (TCP): upload, list, delete,
// and the commands that need the terminal on USB.
#include <gtest/gtest.h>

#include "dispatch_support.h"

namespace kvq::dispatchtest {
namespace {

TEST(FilesSimTest, UploadListDeleteThroughTheService) {
  Harness harness;
  Peer peer;
  TempDir dir;
  const std::string picture = dir.File("teller.jpg");
  WriteFile(picture, std::string(3000, 'p'));

  harness.Send(peer, R"({"type":6,"FileName":")" + picture + R"("})");
  EXPECT_EQ(peer.Next(), R"({"type":6,"ret":0})");
  harness.Send(peer, R"({"type":8})");
  EXPECT_EQ(peer.Next(), R"({"FileList":"teller.jpg","type":8,"ret":0})");
  harness.Send(peer, R"({"type":7,"FileName":"teller.jpg"})");
  EXPECT_EQ(peer.Next(), R"({"type":7,"ret":0})");
  harness.Send(peer, R"({"type":7,"FileName":"teller.jpg"})");
  EXPECT_EQ(peer.Next(), R"({"type":7,"ret":-7})");
  harness.Send(peer, R"({"type":8})");
  EXPECT_EQ(peer.Next(), R"({"FileList":"","type":8,"ret":0})");

  // Refused before the terminal: no name, an unknown format, a template
  // that is not JSON.
  harness.Send(peer, R"({"type":6})");
  EXPECT_EQ(peer.Next(), R"({"type":6,"ret":-1})");
  harness.Send(peer, R"({"type":6,"FileName":"a.gif"})");
  EXPECT_EQ(peer.Next(), R"({"type":6,"ret":-1})");
  harness.Send(peer, R"({"type":44,"Template":"not json"})");
  EXPECT_EQ(peer.Next(), R"({"type":44,"ret":-1})");
  // The update and the template version go to the terminal's USB side: a
  // picture is no update, and the version is the terminal's.
  harness.Send(peer, R"({"type":-10,"FileName":")" + picture + R"(","IsShowProgress":0})");
  EXPECT_EQ(peer.Next(), R"({"type":-10,"ret":-6})");
  harness.Send(peer, R"({"type":43})");
  EXPECT_EQ(peer.Next(), R"({"Ver":"V1.0.0","type":43,"ret":0})");
}

}  // namespace
}  // namespace kvq::dispatchtest
