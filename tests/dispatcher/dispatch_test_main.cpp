// One terminal simulator for the whole run; the device library's
// config.ini points at it. The library reads its module directory and link
// mode once, so they are set before any test runs.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "dispatch_support.h"
#include "platform/profile.h"

namespace kvq::dispatchtest {
namespace {

fs::path g_root;
fs::path g_module;
fs::path g_public;
sim::TerminalSimulator* g_sim = nullptr;

}  // namespace

const fs::path& TestEnv::ModuleDir() { return g_module; }
const fs::path& TestEnv::PublicDir() { return g_public; }
sim::TerminalSimulator& TestEnv::Sim() { return *g_sim; }

}  // namespace kvq::dispatchtest

int main(int argc, char** argv) {
  using namespace kvq::dispatchtest;
  testing::InitGoogleTest(&argc, argv);
  std::random_device rd;
  g_root = fs::path(testing::TempDir()) / ("kvq-dispatch-run-" + std::to_string(rd()));
  g_module = g_root / "module";
  g_public = g_root / "public";
  fs::create_directories(g_module);
  fs::create_directories(g_public);
  setenv("KVQ_MODULE_DIR", g_module.c_str(), 1);
  setenv("KVQ_PUBLIC_DIR", g_public.c_str(), 1);
  // The viewer starts in this process's own desktop session, display :99: a
  // socket of our own stands in for its X server.
  const fs::path x11 = g_root / "x11";
  fs::create_directories(x11);
  setenv("KVQ_X11_SOCKET_DIR", x11.c_str(), 1);
  setenv("DISPLAY", ":99", 1);
  const int display = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/X99", x11.c_str());
  if (display < 0 || ::bind(display, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;

  kvq::sim::SimulatorOptions so;
  so.customer_delay_ms = 0;
  so.record = false;
  // The network edition's terminal has its USB side too, where the USB-only
  // operations go in mode 1.
  const fs::path hid = g_root / "hid";
  fs::create_directories(hid);
  so.hid_dir = hid.string();
  setenv("KVQ_HID_SIM_DIR", hid.c_str(), 1);
  g_sim = new kvq::sim::TerminalSimulator(so);
  if (!g_sim->Start()) return 1;
  const std::string ini = (g_module / "config.ini").string();
  kvq::plat::WriteProfileString("电脑与设备通信模式", "Mode", "1", ini);
  kvq::plat::WriteProfileString("网络版", "ip", "127.0.0.1", ini);
  kvq::plat::WriteProfileString("网络版", "port", std::to_string(g_sim->tcp_port()), ini);

  const int rc = RUN_ALL_TESTS();
  ::close(display);
  g_sim->Stop();
  std::error_code ec;
  fs::remove_all(g_root, ec);
  return rc;
}
