/*
 * Checks how ParseCommandLine fills ProgramOptions from a list of arguments without the program
 * name. An empty list yields the defaults, a long one overrides them, and malformed ones are
 * refused. A refusal must return false and also leave a text in error.
 */
#include "sim_cli/command_line.h"

#include <gtest/gtest.h>

namespace kvq::sim {
namespace {

TEST(SimCommandLine, DefaultsServeTcp5050ForAPerson) {
  ProgramOptions o;
  std::string error;
  ASSERT_TRUE(ParseCommandLine({}, &o, &error)) << error;
  EXPECT_TRUE(o.simulator.tcp);
  EXPECT_EQ(o.simulator.tcp_host, "127.0.0.1");
  EXPECT_EQ(o.simulator.tcp_port, 5050);
  EXPECT_TRUE(o.simulator.hid_dir.empty());
  EXPECT_GE(o.simulator.customer_delay_ms, 0) << "operations finish without a test driving them";
}

TEST(SimCommandLine, ParsesEveryOption) {
  ProgramOptions o;
  std::string error;
  ASSERT_TRUE(ParseCommandLine({"--tcp", "0.0.0.0:0", "--hid-dir", "/tmp/h", "--hid-devices", "3",
                                "--serial", "S1", "--version", "V1", "--model", "M1", "--produce",
                                "P1", "--busy", "--customer-delay", "-1"},
                               &o, &error))
      << error;
  EXPECT_EQ(o.simulator.tcp_host, "0.0.0.0");
  EXPECT_EQ(o.simulator.tcp_port, 0);
  EXPECT_EQ(o.simulator.hid_dir, "/tmp/h");
  EXPECT_EQ(o.simulator.hid_devices, 3);
  EXPECT_EQ(o.simulator.info.deviceSerial, "S1");
  EXPECT_EQ(o.simulator.info.versionNbr, "V1");
  EXPECT_EQ(o.simulator.info.model, "M1");
  EXPECT_EQ(o.simulator.info.produce, "P1");
  EXPECT_TRUE(o.simulator.info.IsBusiness);
  EXPECT_EQ(o.simulator.customer_delay_ms, -1);

  // From C++20 on a u8 literal consists of char8_t, so the cast is needed to build a std::string.
  // The parse reuses o, so a bare 6001 must replace the port 0 set above.
  const std::string utf8_maker = reinterpret_cast<const char*>(u8"厂商");
  ASSERT_TRUE(ParseCommandLine({"--tcp", "6001", "--produce", utf8_maker}, &o, &error));
  EXPECT_EQ(o.simulator.tcp_port, 6001);
  EXPECT_EQ(o.simulator.info.produce, "厂商") << "UTF-8 argument, GBK on the wire";
}

TEST(SimCommandLine, RejectsBadArguments) {
  // 70000 exceeds 65535, the highest TCP port. Since -1 is accepted above, -5 shows that not every
  // negative delay passes.
  const std::vector<std::vector<std::string>> bad = {
      {"--tcp"},          {"--tcp", "70000"},        {"--tcp", "host:"},
      {"--tcp", ":80"},   {"--hid-devices", "0"},    {"--hid-devices", "x"},
      {"--frobnicate"},   {"--no-tcp"},              {"--customer-delay", "-5"},
  };
  for (const auto& args : bad) {
    // Fresh for each case, so an earlier error text cannot satisfy the check below.
    ProgramOptions o;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(args, &o, &error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace kvq::sim
