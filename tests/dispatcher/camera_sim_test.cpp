// The device library's terminal-camera exports against the terminal
// simulator, through the dispatcher: frames into files and as Base64 in the
// result messages, the capture pair, the recording into a file, and the
// refusals answered at once.
#include <gtest/gtest.h>

#include <string>

#include "devicelink/json_message.h"
#include "dispatch_support.h"
#include "sim_client_test.h"

namespace kvq::dispatchtest {
namespace {

// Base64 of a JPEG starts with the encoded start-of-image marker.
constexpr char kJpegBase64[] = "/9j/";

using CameraSimTest = SimClientTest;

TEST_F(CameraSimTest, FramesArriveAsFilesAndAsBase64) {
  TempDir dir;
  // The terminal is on the network link: the first character names the camera.
  for (int type : {14, 55}) {
    SCOPED_TRACE(type);
    const std::string file = dir.File("frame" + std::to_string(type) + ".jpg");
    harness_.Send(peer_, R"({"type":)" + std::to_string(type) + R"(,"FileName":"1)" + file + R"("})");
    EXPECT_EQ(peer_.Next(30000), R"({"type":)" + std::to_string(type) + R"(,"ret":0})");
    EXPECT_EQ(ReadFile(file).substr(0, 2), "\xFF\xD8");
  }
  const struct {
    const char* command;
    int type;
    const char* member;
  } rows[] = {
      {R"({"type":58,"IsAutoCut":1,"Index":2})", 58, "FrameBase64"},
      {R"({"type":37,"Index":1})", 37, "Message"},
      {R"({"type":61})", 61, "QRCode"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.command);
    const JsonMessage m = Result(r.command);
    EXPECT_EQ(m.GetInt("type"), r.type);
    EXPECT_EQ(m.GetInt("ret"), 0);
    EXPECT_EQ(m.GetString(r.member).rfind(kJpegBase64, 0), 0u);
  }

  harness_.Send(peer_, R"({"type":31})");
  EXPECT_EQ(peer_.Next(30000), R"({"type":31,"ret":0})");
  const JsonMessage stop = Result(R"({"type":32})");
  EXPECT_EQ(stop.GetInt("ret"), 0);
  EXPECT_EQ(stop.GetString("FrameBase64Buf").rfind(kJpegBase64, 0), 0u);
}

TEST_F(CameraSimTest, RecordingLandsInTheFileWithItsEndTime) {
  TempDir dir;
  const std::string file = dir.File("rec.avi");
  const JsonMessage m = Result(R"({"type":24,"Filename":")" + file + R"("})");
  EXPECT_EQ(m.GetInt("type"), 24);
  EXPECT_EQ(m.GetInt("ret"), 0);
  EXPECT_EQ(m.GetString("endTime").size(), 19u);
  EXPECT_EQ(ReadFile(file).substr(0, 4), "RIFF");
}

TEST_F(CameraSimTest, RefusalsAreAnsweredAtOnce) {
  harness_.Send(peer_, R"({"type":14,"FileName":""})");
  EXPECT_EQ(peer_.Next(), R"({"type":14,"ret":-1})");
  harness_.Send(peer_, R"({"type":24})");
  EXPECT_EQ(peer_.Next(), R"({"type":24,"ret":-1})");
}

}  // namespace
}  // namespace kvq::dispatchtest
