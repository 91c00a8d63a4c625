// The hidapi backend over a fake of the hidapi calls: what it makes of
// hidraw's reports, its enumeration and its open failures, without a device.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hid_hidapi.h"
#include "platform/hid.h"

namespace kvq::plat {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kVid = 0x2B20;
constexpr std::uint16_t kPid = 0x0200;
constexpr auto kDeadline = 10s;

// What the fake hidapi knows: the listing hid_enumerate gives, the devices'
// queued input reports, what was written, and the handles open.
struct FakeHidapi {
  struct Listed {
    std::string path;  // empty: an entry without a path
    std::uint16_t vid = kVid;
    std::uint16_t pid = kPid;
  };
  struct Handle {
    std::string path;
  };

  std::mutex mu;
  std::condition_variable cv;
  int init_result = 0;
  std::vector<Listed> listing;
  std::pair<unsigned short, unsigned short> enumerated_ids{0xFFFF, 0xFFFF};
  int lists_alive = 0;
  // Opens of these paths fail; the errno is what opening the node gives.
  std::map<std::string, int> node_errno;
  int opens_before_failure = -1;  // >= 0: that many opens succeed, then they fail
  int open_handles = 0;
  std::map<std::string, std::deque<std::vector<std::uint8_t>>> input;
  std::map<std::string, bool> unplugged;
  std::vector<std::vector<std::uint8_t>> written;
  std::size_t last_read_length = 0;
  int readers_waiting = 0;

  void Queue(const std::string& path, std::vector<std::uint8_t> report) {
    std::lock_guard lock(mu);
    input[path].push_back(std::move(report));
    cv.notify_all();
  }
  void Unplug(const std::string& path) {
    std::lock_guard lock(mu);
    unplugged[path] = true;
    cv.notify_all();
  }
  bool WaitForReader() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, kDeadline, [&] { return readers_waiting > 0; });
  }
  int OpenHandles() {
    std::lock_guard lock(mu);
    return open_handles;
  }
};

FakeHidapi* g_fake = nullptr;

FakeHidapi::Handle* AsHandle(hid_device* d) { return reinterpret_cast<FakeHidapi::Handle*>(d); }

int FakeInit() { return g_fake->init_result; }

hid_device_info* FakeEnumerate(unsigned short vid, unsigned short pid) {
  std::lock_guard lock(g_fake->mu);
  g_fake->enumerated_ids = {vid, pid};
  hid_device_info* head = nullptr;
  hid_device_info** tail = &head;
  for (const FakeHidapi::Listed& l : g_fake->listing) {
    auto* info = new hid_device_info{};
    info->path = l.path.empty() ? nullptr : ::strdup(l.path.c_str());
    info->vendor_id = l.vid;
    info->product_id = l.pid;
    *tail = info;
    tail = &info->next;
  }
  ++g_fake->lists_alive;
  return head;
}

void FakeFreeEnumeration(hid_device_info* list) {
  std::lock_guard lock(g_fake->mu);
  --g_fake->lists_alive;
  while (list != nullptr) {
    hid_device_info* next = list->next;
    std::free(list->path);
    delete list;
    list = next;
  }
}

hid_device* FakeOpenPath(const char* path) {
  std::lock_guard lock(g_fake->mu);
  if (g_fake->node_errno.count(path) != 0) return nullptr;
  if (g_fake->opens_before_failure == 0) return nullptr;
  if (g_fake->opens_before_failure > 0) --g_fake->opens_before_failure;
  ++g_fake->open_handles;
  return reinterpret_cast<hid_device*>(new FakeHidapi::Handle{path});
}

void FakeClose(hid_device* d) {
  std::lock_guard lock(g_fake->mu);
  --g_fake->open_handles;
  delete AsHandle(d);
}

int FakeWrite(hid_device* d, const unsigned char* data, std::size_t length) {
  std::lock_guard lock(g_fake->mu);
  if (g_fake->unplugged[AsHandle(d)->path]) return -1;
  g_fake->written.emplace_back(data, data + length);
  return static_cast<int>(length);
}

// hidraw's read: an unnumbered report arrives without its ID byte.
int FakeReadTimeout(hid_device* d, unsigned char* data, std::size_t length, int ms) {
  std::unique_lock lock(g_fake->mu);
  const std::string& path = AsHandle(d)->path;
  g_fake->last_read_length = length;
  auto& queue = g_fake->input[path];
  ++g_fake->readers_waiting;
  g_fake->cv.notify_all();
  auto ready = [&] { return !queue.empty() || g_fake->unplugged[path]; };
  if (ms < 0) {
    g_fake->cv.wait(lock, ready);
  } else {
    g_fake->cv.wait_for(lock, std::chrono::milliseconds(ms), ready);
  }
  --g_fake->readers_waiting;
  if (g_fake->unplugged[path]) return -1;
  if (queue.empty()) return 0;
  std::vector<std::uint8_t> report = std::move(queue.front());
  queue.pop_front();
  const std::size_t n = std::min(length, report.size());
  std::memcpy(data, report.data(), n);
  return static_cast<int>(n);
}

int FakeNodeOpenError(const char* path) {
  std::lock_guard lock(g_fake->mu);
  auto it = g_fake->node_errno.find(path);
  return it == g_fake->node_errno.end() ? 0 : it->second;
}

constexpr HidapiCalls kFakeCalls{FakeInit,  FakeEnumerate, FakeFreeEnumeration, FakeOpenPath,
                                 FakeClose, FakeWrite,     FakeReadTimeout,     FakeNodeOpenError};

class HidapiBackendTest : public ::testing::Test {
 protected:
  HidapiBackendTest() { g_fake = &fake_; }
  ~HidapiBackendTest() override {
    bus_.reset();
    g_fake = nullptr;
  }

  std::vector<std::string> Paths() {
    std::vector<std::string> paths;
    for (const HidDeviceInfo& d : bus_->Enumerate(kVid, kPid)) paths.push_back(d.path);
    return paths;
  }

  FakeHidapi fake_;
  std::unique_ptr<HidBus> bus_ = MakeHidapiBus(kFakeCalls);
};

TEST_F(HidapiBackendTest, EnumerationCountsEachDeviceOnceInNodeNumberOrder) {
  // A desktop has many HID nodes; hidapi lists a device once per top-level
  // collection, and a record may come without a path.
  fake_.listing = {{"/dev/hidraw10"}, {"/dev/hidraw2"}, {"/dev/hidraw100"}, {""},
                   {"/dev/hidraw2"},  {"/dev/hidraw9"}, {"/dev/hidraw1"}};
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/dev/hidraw1", "/dev/hidraw2", "/dev/hidraw9",
                                               "/dev/hidraw10", "/dev/hidraw100"}));
  EXPECT_EQ(fake_.enumerated_ids, std::make_pair(kVid, kPid));
  EXPECT_EQ(fake_.lists_alive, 0);
  EXPECT_EQ(bus_->Describe(), "hidapi (hidraw)");
}

TEST_F(HidapiBackendTest, ReportsCarryTheirIdByteBothWays) {
  fake_.listing = {{"/dev/hidraw3"}};
  auto dev = bus_->Open("/dev/hidraw3", HidAccess::kReadWrite);
  ASSERT_TRUE(dev);
  EXPECT_EQ(dev->InputReportLength(), kHidReportSize);
  EXPECT_EQ(dev->OutputReportLength(), kHidReportSize);

  // In: 1024 data bytes without the ID become a 1025-byte report with ID 0;
  // a shorter report keeps its length plus the ID.
  std::vector<std::uint8_t> data(kHidReportSize - 1);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
  fake_.Queue("/dev/hidraw3", data);
  fake_.Queue("/dev/hidraw3", {0x10, 0x20, 0x30});
  std::uint8_t in[kHidReportSize];
  std::memset(in, 0xEE, sizeof in);
  ASSERT_EQ(dev->Read(in, sizeof in, 2000), static_cast<int>(kHidReportSize));
  EXPECT_EQ(in[0], 0);
  EXPECT_EQ(std::vector<std::uint8_t>(in + 1, in + kHidReportSize), data);
  EXPECT_EQ(fake_.last_read_length, kHidReportSize - 1);
  ASSERT_EQ(dev->Read(in, sizeof in, 2000), 4);
  EXPECT_EQ(std::vector<std::uint8_t>(in, in + 4), (std::vector<std::uint8_t>{0, 0x10, 0x20, 0x30}));

  // Out: the report goes to hidapi whole, ID byte first.
  std::vector<std::uint8_t> out(kHidReportSize, 0);
  out[1] = 0x01;
  out[kHidReportSize - 1] = 0x7F;
  ASSERT_EQ(dev->Write(out.data(), out.size()), static_cast<int>(kHidReportSize));
  ASSERT_EQ(fake_.written.size(), 1u);
  EXPECT_EQ(fake_.written[0], out);

  // Nothing to read: 0 on time-out; a device pulled out: -1 both ways.
  EXPECT_EQ(dev->Read(in, sizeof in, 150), 0);
  fake_.Unplug("/dev/hidraw3");
  EXPECT_EQ(dev->Read(in, sizeof in, 2000), -1);
  EXPECT_EQ(dev->Write(out.data(), out.size()), -1);
}

TEST_F(HidapiBackendTest, InterruptEndsABlockedReadWhileTheBusStaysUsable) {
  fake_.listing = {{"/dev/hidraw4"}, {"/dev/hidraw5"}};
  std::shared_ptr<HidDevice> dev = bus_->Open("/dev/hidraw4", HidAccess::kRead);
  ASSERT_TRUE(dev);
  auto blocked = std::async(std::launch::async, [dev] {
    std::uint8_t in[kHidReportSize];
    return dev->Read(in, sizeof in, -1);
  });
  ASSERT_TRUE(fake_.WaitForReader());

  // A read waiting for the terminal holds up neither enumeration nor an open.
  EXPECT_EQ(Paths().size(), 2u);
  auto other = bus_->Open("/dev/hidraw5", HidAccess::kWrite);
  EXPECT_TRUE(other);

  dev->Interrupt();
  ASSERT_EQ(blocked.wait_for(kDeadline), std::future_status::ready);
  EXPECT_EQ(blocked.get(), -1);
  // The handle stays interrupted, even with a report waiting.
  fake_.Queue("/dev/hidraw4", {1, 2, 3});
  std::uint8_t in[kHidReportSize];
  EXPECT_EQ(dev->Read(in, sizeof in, 1000), -1);
}

TEST_F(HidapiBackendTest, OpenFailuresLeaveNoHandleBehind) {
  fake_.listing = {{"/dev/hidraw6"}};
  std::uint8_t report[kHidReportSize] = {};

  // The read side opened, the write side refused: the read side is closed.
  fake_.opens_before_failure = 1;
  EXPECT_EQ(bus_->Open("/dev/hidraw6", HidAccess::kReadWrite), nullptr);
  EXPECT_EQ(fake_.OpenHandles(), 0);
  fake_.opens_before_failure = -1;

  // A query handle is only a check: nothing stays open, it neither reads nor
  // writes.
  auto query = bus_->Open("/dev/hidraw6", HidAccess::kQuery);
  ASSERT_TRUE(query);
  EXPECT_EQ(fake_.OpenHandles(), 0);
  EXPECT_EQ(query->Read(report, sizeof report, 0), -1);
  EXPECT_EQ(query->Write(report, sizeof report), -1);

  // One-way handles refuse the other way; closing them closes hidapi's.
  auto reader = bus_->Open("/dev/hidraw6", HidAccess::kRead);
  auto writer = bus_->Open("/dev/hidraw6", HidAccess::kWrite);
  ASSERT_TRUE(reader && writer);
  EXPECT_EQ(fake_.OpenHandles(), 2);
  EXPECT_EQ(reader->Write(report, sizeof report), -1);
  EXPECT_EQ(writer->Read(report, sizeof report, 0), -1);
  reader.reset();
  writer.reset();
  EXPECT_EQ(fake_.OpenHandles(), 0);
}

TEST_F(HidapiBackendTest, AccessCheckSaysWhyADeviceDoesNotOpen) {
  struct Row {
    int node_errno;  // -1: hidapi opens it
    HidOpenProblem problem;
  };
  const Row rows[] = {
      {-1, HidOpenProblem::kNone},           {EACCES, HidOpenProblem::kPermission},
      {EPERM, HidOpenProblem::kPermission},  {EBUSY, HidOpenProblem::kBusy},
      {ENOENT, HidOpenProblem::kGone},       {ENODEV, HidOpenProblem::kGone},
      {EIO, HidOpenProblem::kOther},
      // The node opens, hidapi still refuses it (not a hidraw node).
      {0, HidOpenProblem::kOther},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.node_errno);
    fake_.node_errno.clear();
    if (row.node_errno >= 0) fake_.node_errno["/dev/hidraw7"] = row.node_errno;
    const HidAccessCheck check = bus_->CheckAccess("/dev/hidraw7");
    EXPECT_EQ(check.problem, row.problem);
    if (row.node_errno > 0) {
      EXPECT_EQ(check.detail, std::strerror(row.node_errno));
    }
    if (row.problem != HidOpenProblem::kNone) {
      EXPECT_EQ(bus_->Open("/dev/hidraw7", HidAccess::kRead), nullptr);
    }
    EXPECT_EQ(fake_.OpenHandles(), 0);
  }
}

TEST_F(HidapiBackendTest, HidapiThatDoesNotStartFindsAndOpensNothing) {
  fake_.init_result = -1;
  fake_.listing = {{"/dev/hidraw8"}};
  EXPECT_TRUE(Paths().empty());
  EXPECT_EQ(bus_->Open("/dev/hidraw8", HidAccess::kRead), nullptr);
  EXPECT_EQ(bus_->CheckAccess("/dev/hidraw8").problem, HidOpenProblem::kOther);
  // It is tried again: a later start makes the bus usable.
  fake_.init_result = 0;
  EXPECT_EQ(Paths().size(), 1u);
}

}  // namespace
}  // namespace kvq::plat
