// The document camera's device library exports (what the service's commands
// 27, 28, 29, 30, 35, 36, 45, 52 and 53 call) against the simulator on the
// simulated HID bus.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "kvqdll/kvqdll.h"
#include "test_support/sign_link.h"
#include "test_support/wait.h"

namespace kvq::signtest {
namespace {

std::atomic<int> g_frames{0};
std::atomic<bool> g_jpeg{true};

void OnFrame(const unsigned char* bytes, int count) {
  if (count < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) g_jpeg = false;
  ++g_frames;
}

TEST(DocumentCameraExports, PreviewRecordingAndCommandsAnswer) {
  SignLink link({sim::Transport::kHid, true, 0});
  // The library finds the terminal on the process's HID bus: this one.
  setenv("KVQ_HID_SIM_DIR", link.sim().hid_dir().c_str(), 1);

  EXPECT_EQ(KVQDll_67(0, 1, nullptr), -1);
  ASSERT_EQ(KVQDll_67(0, 1, &OnFrame), 0);
  ASSERT_TRUE(testsupport::WaitUntil([] { return g_frames >= 3; }));
  EXPECT_TRUE(g_jpeg.load());
  EXPECT_EQ(KVQDll_117(1), 0);
  EXPECT_EQ(KVQDll_59(1), 0);
  const int after_stop = g_frames.load();
  ASSERT_TRUE(link.sim().WaitForLog("channel 1 stopped", 5000));
  EXPECT_EQ(g_frames.load(), after_stop);

  char resolutions[1024] = "junk";
  EXPECT_EQ(KVQDll_63(resolutions), 0);
  EXPECT_NE(std::string(resolutions).find("1280*720"), std::string::npos) << resolutions;
  EXPECT_EQ(KVQDll_64(-1), -1);
  EXPECT_EQ(KVQDll_64(0), 0);

  const std::string video = link.temp().File("rec.avi");
  EXPECT_EQ(KVQDll_61(nullptr), -1);
  EXPECT_EQ(KVQDll_62(), -7);  // nothing recorded yet
  ASSERT_EQ(KVQDll_61(video.c_str()), 0);
  EXPECT_EQ(KVQDll_62(), 0);
  EXPECT_EQ(ReadFile(video).substr(0, 4), "RIFF");
  ASSERT_EQ(KVQDll_61(video.c_str()), 0);
  EXPECT_EQ(KVQDll_90(), 0);

  const std::string frame = link.temp().File("frame.jpg");
  EXPECT_EQ(KVQDll_89(""), -1);
  ASSERT_EQ(KVQDll_89(frame.c_str()), 0);
  EXPECT_EQ(cv::imread(frame).cols, 1280);
}

}  // namespace
}  // namespace kvq::signtest
