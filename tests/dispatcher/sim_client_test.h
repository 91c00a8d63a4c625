// One client of a dispatcher over the real device library against the
// terminal simulator, for tests that send a command and read its answer
// (the immediate reply or the result message) as JSON.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "devicelink/json_message.h"
#include "dispatch_support.h"

namespace kvq::dispatchtest {

class SimClientTest : public ::testing::Test {
 protected:
  // Sends the command (GBK) and parses the next message the client gets,
  // waiting as long as a simulated customer may take.
  JsonMessage Result(const std::string& command) {
    harness_.Send(peer_, command);
    JsonMessage result;
    const std::string text = peer_.Next(30000);
    EXPECT_TRUE(result.Parse(text)) << command << " -> " << text;
    return result;
  }

  Harness harness_;
  Peer peer_;
};

}  // namespace kvq::dispatchtest
