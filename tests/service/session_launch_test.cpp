#include "platform/session_launch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

namespace kvq::plat {
namespace {

namespace fs = std::filesystem;

std::string ReadWhenThere(const fs::path& file) {
  for (int i = 0; i < 1000 && !fs::exists(file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream f(file, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool RunningAsRoot() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) == 0) return line.find_first_of("123456789") == std::string::npos;
  }
  return false;
}

// A folder everyone may write, so a program started as another user can
// leave its record.
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (std::string("kvq-launch-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
            "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms::all);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

const std::vector<std::string> kAwkwardArguments = {
    "/home/teller/My Documents/签名 轨迹.xml",
    "say \"hi\" and 'bye'",
    "$(touch /tmp/kvq-never-run) ; echo `id` | cat > x",
    "",
    "--flag=with spaces",
};

std::string ExpectedRecordTail() {
  std::string s;
  for (const std::string& a : kAwkwardArguments) s += "arg=" + a + "\n";
  return s;
}

TEST_F(LaunchTest, ArgumentsArriveUntouchedWithoutAShell) {
  SessionTarget own;
  own.environment = {"DISPLAY=:42", "PATH=/usr/bin:/bin"};
  const fs::path record = dir_ / "record.txt";
  std::vector<std::string> argv = {KVQ_ARGV_RECORDER, record.string()};
  argv.insert(argv.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());

  ASSERT_EQ(LaunchProcess(own, argv), 0);
  const std::string text = ReadWhenThere(record);
  EXPECT_NE(text.find("DISPLAY=:42\n"), std::string::npos) << text;
  EXPECT_NE(text.find(ExpectedRecordTail()), std::string::npos) << text;
  EXPECT_FALSE(fs::exists("/tmp/kvq-never-run"));
}

TEST_F(LaunchTest, FailuresComeBackAsErrorCodes) {
  SessionTarget own;
  EXPECT_EQ(LaunchProcess(own, {}), static_cast<int>(std::errc::invalid_argument));
  EXPECT_EQ(LaunchProcess(own, {(dir_ / "missing program").string()}),
            static_cast<int>(std::errc::no_such_file_or_directory));
  EXPECT_EQ(LaunchProcess(own, {"kvq-no-such-program-anywhere"}),
            static_cast<int>(std::errc::no_such_file_or_directory));
  const fs::path not_executable = dir_ / "plain.txt";
  std::ofstream(not_executable) << "text";
  EXPECT_EQ(LaunchProcess(own, {not_executable.string()}),
            static_cast<int>(std::errc::permission_denied));
}

// A stand-in X server socket for display `number`, owned by `uid`, in a
// folder of the test's own that KVQ_X11_SOCKET_DIR names.
class FakeDisplay {
 public:
  FakeDisplay(const fs::path& dir, const std::string& number, uid_t uid) {
    fs::create_directories(dir);
    setenv("KVQ_X11_SOCKET_DIR", dir.c_str(), 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/X%s", dir.c_str(), number.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::chown(addr.sun_path, uid, uid), 0);
  }
  ~FakeDisplay() {
    ::close(fd_);
    unsetenv("KVQ_X11_SOCKET_DIR");
  }

 private:
  int fd_ = -1;
};

// Run by ctest with DISPLAY set: the caller's own desktop session is used
// (for root, only when that display is root's own).
TEST_F(LaunchTest, InsideADesktopSessionUsesItsEnvironment) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr) GTEST_SKIP() << "needs DISPLAY";
  FakeDisplay x(dir_ / "x11", std::string(display).substr(1), ::geteuid());
  const fs::path record = dir_ / "record.txt";
  std::vector<std::string> argv = {KVQ_ARGV_RECORDER, record.string()};
  argv.insert(argv.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());
  ASSERT_EQ(LaunchInUserSession(argv), 0);
  const std::string text = ReadWhenThere(record);
  EXPECT_NE(text.find(std::string("DISPLAY=") + display + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find(ExpectedRecordTail()), std::string::npos) << text;
}

// root never starts the viewer as itself on another user's display, nor on
// a display that is not there.
TEST_F(LaunchTest, RootStartsProgramsAsTheDisplaysOwner) {
  const char* display = std::getenv("DISPLAY");
  if (!RunningAsRoot() || display == nullptr) GTEST_SKIP() << "needs root and DISPLAY";
  SessionTarget target;
  {
    FakeDisplay x(dir_ / "x11", std::string(display).substr(1), 65534);
    ASSERT_EQ(FindUserSession(&target), 0);
    EXPECT_TRUE(target.switch_user);
    EXPECT_EQ(target.uid, 65534u);
    EXPECT_NE(std::find(target.environment.begin(), target.environment.end(),
                        std::string("DISPLAY=") + display),
              target.environment.end());
  }
  FakeDisplay elsewhere(dir_ / "none", "12345", 0);  // not the display named
  EXPECT_EQ(FindUserSession(&target), ENXIO);
}

TEST_F(LaunchTest, RunsAsTheSessionUser) {
  if (!RunningAsRoot()) GTEST_SKIP() << "switching users needs root";
  SessionTarget nobody;
  nobody.switch_user = true;
  nobody.uid = 65534;
  nobody.gid = 65534;
  nobody.user_name = "nobody";
  nobody.working_dir = "/nonexistent";  // falls back to /
  nobody.environment = {"DISPLAY=:7"};
  // The build tree may sit where that user cannot reach it: run a copy.
  const fs::path recorder = dir_ / "recorder";
  fs::copy_file(KVQ_ARGV_RECORDER, recorder);
  fs::permissions(recorder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  const fs::path record = dir_ / "record.txt";
  ASSERT_EQ(LaunchProcess(nobody, {recorder.string(), record.string(), "one arg"}), 0);
  const std::string text = ReadWhenThere(record);
  EXPECT_NE(text.find("Uid:\t65534\t65534\t65534\t65534\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DISPLAY=:7\narg=one arg\n"), std::string::npos) << text;
}

// Run by ctest without DISPLAY: as a system service with nobody logged on
// graphically the launch fails with an error code instead of starting
// anything.
TEST(SessionLookup, SystemServiceFindsTheGraphicalSessionOrReportsNone) {
  if (!RunningAsRoot() || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) {
    GTEST_SKIP() << "needs root without a display";
  }
  SessionTarget target;
  const int rc = FindUserSession(&target);
  if (rc == 0) {
    EXPECT_TRUE(target.switch_user);
    EXPECT_NE(target.uid, 0u);
  } else {
    EXPECT_EQ(rc, static_cast<int>(std::errc::no_such_device_or_address));
    EXPECT_EQ(LaunchInUserSession({"/bin/true"}), rc);
  }
}

}  // namespace
}  // namespace kvq::plat
