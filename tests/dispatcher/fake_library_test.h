// A dispatcher over the fake library with one client, for tests that send
// a command and read the frame it brings back.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "dispatch_support.h"
#include "fake_library.h"

namespace kvq::dispatchtest {

// One client of a dispatcher over the fake library, reset for each test.
class FakeLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { Fake::Reset(); }
  Harness harness_{Fake::Library()};
  Peer peer_;

  // Sends the command (GBK) and returns the next frame the service sends.
  std::string Reply(const std::string& command) {
    harness_.Send(peer_, command);
    return peer_.Next();
  }
};

}  // namespace kvq::dispatchtest
