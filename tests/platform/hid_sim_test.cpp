/*
 * Tests the simulated HID bus, where a device attached in a directory is found and opened through
 * a bus made for that same directory. The tests play both ends: SendInput on the device feeds Read
 * on handles with read access, and Write on a handle feeds ReadOutput on the device. Sequence
 * numbers inside the reports reveal loss and reordering. Where a blocked call has to be ended from
 * outside, it runs on a second thread, and the test acts only after that thread is seen blocked.
 * Two tests at the end cover the default bus and the hidapi bus.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "platform/hid.h"
#include "platform/thread.h"
#include "test_support/blocked_thread.h"
#include "test_support/temp_dir.h"
#include "test_support/wait.h"

namespace kvq::plat {
namespace {

// The ids also appear as lowercase hex in the file name 2b20-0200-fake.sock below, so changing
// them here means changing that name too.
constexpr std::uint16_t kVid = 0x2B20;
constexpr std::uint16_t kPid = 0x0200;

// The sequence number fills bytes 1 to 4 in the machine's own byte order; byte 0 and the rest stay
// zero. It is copied with memcpy because bytes + 1 need not be aligned for a 32-bit access.
struct Report {
  std::uint8_t bytes[kHidReportSize] = {};
  explicit Report(std::uint32_t seq = 0) { std::memcpy(bytes + 1, &seq, sizeof seq); }
  std::uint32_t seq() const {
    std::uint32_t v;
    std::memcpy(&v, bytes + 1, sizeof v);
    return v;
  }
};

// Each test gets a fresh fixture and so its own directory, which is why many tests can reuse the
// instance name "t" without meeting each other's devices.
class SimHidTest : public ::testing::Test {
 protected:
  // Returns null when attaching is refused. The caller owns the device, and letting go of the
  // pointer detaches it.
  std::unique_ptr<SimHidDevice> Attach(const std::string& instance, std::uint16_t vid = kVid,
                                       std::uint16_t pid = kPid) {
    return AttachSimHidDevice(dir_.path(), vid, pid, instance);
  }
  // Opens the device that enumeration lists first, so a test using it attaches a single device.
  // Null means that no device was found or that the open failed.
  std::unique_ptr<HidDevice> OpenFirst(HidAccess access) {
    auto found = bus_->Enumerate(kVid, kPid);
    if (found.empty()) return nullptr;
    return bus_->Open(found[0].path, access);
  }
  // Next input report's sequence number, or -1.
  static long long ReadSeq(HidDevice& h, int timeout_ms = 2000) {
    // The result is wider than the 32-bit sequence number, so -1 cannot be mistaken for one. A
    // time-out and a failed read both come out as -1; tests that must tell them apart call Read
    // directly.
    Report r;
    int n = h.Read(r.bytes, sizeof r.bytes, timeout_ms);
    if (n != static_cast<int>(kHidReportSize)) return -1;
    return r.seq();
  }

  testsupport::TempDir dir_;
  // Must stay below dir_: members are initialised in declaration order, and this initialiser
  // already uses the directory.
  std::unique_ptr<HidBus> bus_ = MakeSimHidBus(dir_.path());
};

TEST_F(SimHidTest, EnumeratesAttachedDevicesInInstanceOrderAndFiltersIds) {
  // Attached in the order b, a, so the expected order a, b cannot come from the order of
  // attachment.
  auto b = Attach("b");
  auto a = Attach("a");
  auto other = Attach("x", 0x1234, 0x5678);
  // Neither a non-socket file nor a name that is not a device is listed.
  std::ofstream(dir_.File("2b20-0200-fake.sock")) << "not a socket";
  std::ofstream(dir_.File("readme.txt")) << "";
  ASSERT_TRUE(a && b && other);

  auto found = bus_->Enumerate(kVid, kPid);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].path, a->Path());
  EXPECT_EQ(found[1].path, b->Path());
  EXPECT_EQ(found[0].vendor_id, kVid);
  EXPECT_EQ(found[0].product_id, kPid);
  // An id of 0 matches any value: 0 and 0 find a, b and x, while 0x1234 and 0 find x alone.
  EXPECT_EQ(bus_->Enumerate(0, 0).size(), 3u);
  EXPECT_EQ(bus_->Enumerate(0x1234, 0).size(), 1u);

  // A second device under a live name is refused; so is replacing a file
  // that is not a socket.
  EXPECT_EQ(Attach("a"), nullptr);
  // The instance name becomes part of the socket's file name, so "fake" runs into the plain file
  // written above. An empty name and one with a slash are refused as well.
  EXPECT_EQ(Attach("fake"), nullptr);
  EXPECT_EQ(Attach(""), nullptr);
  EXPECT_EQ(Attach("x/y"), nullptr);

  a.reset();
  found = bus_->Enumerate(kVid, kPid);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, b->Path());
  // The name is free again once the device is gone.
  EXPECT_NE(Attach("a"), nullptr);
}

// Delivery starts at the open: the first handle is there for reports 1 and 2, the second opens
// between them and must get 2 only.
TEST_F(SimHidTest, ReadersSeeExactlyTheReportsSentAfterTheyOpened) {
  auto dev = Attach("t");
  ASSERT_TRUE(dev);
  auto first = OpenFirst(HidAccess::kRead);
  ASSERT_TRUE(first);
  EXPECT_EQ(dev->ReaderCount(), 1);
  ASSERT_TRUE(dev->SendInput(Report(1).bytes, kHidReportSize));

  auto second = OpenFirst(HidAccess::kReadWrite);
  auto writer = OpenFirst(HidAccess::kWrite);
  auto query = OpenFirst(HidAccess::kQuery);
  ASSERT_TRUE(second && writer && query);
  // Four handles are open, but only those with read access count, so the write and query handles
  // leave the count at 2.
  EXPECT_EQ(dev->ReaderCount(), 2);
  EXPECT_EQ(query->InputReportLength(), kHidReportSize);
  EXPECT_EQ(query->OutputReportLength(), kHidReportSize);
  ASSERT_TRUE(dev->SendInput(Report(2).bytes, kHidReportSize));

  EXPECT_EQ(ReadSeq(*first), 1);
  EXPECT_EQ(ReadSeq(*first), 2);
  EXPECT_EQ(ReadSeq(*second), 2);
  EXPECT_EQ(ReadSeq(*second, 50), -1) << "nothing more was sent";
  Report r;
  // Read tells two cases apart: 0 means that no report came in time, -1 that the handle cannot
  // read at all.
  EXPECT_EQ(second->Read(r.bytes, sizeof r.bytes, 0), 0) << "time-out is 0";
  // Handles without read access read nothing; a read-only handle writes nothing.
  EXPECT_EQ(writer->Read(r.bytes, sizeof r.bytes, 0), -1);
  EXPECT_EQ(query->Read(r.bytes, sizeof r.bytes, 0), -1);
  EXPECT_EQ(first->Write(r.bytes, sizeof r.bytes), -1);
  EXPECT_EQ(query->Write(r.bytes, sizeof r.bytes), -1);
  // The length alone must cause the refusal, since r holds no more than kHidReportSize bytes.
  EXPECT_FALSE(dev->SendInput(r.bytes, kHidReportSize + 1));

  first.reset();
  // Closing is noticed with a delay, so the count is polled here, whereas after an open it is
  // checked at once.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return dev->ReaderCount() == 1; }))
      << "a closed handle stops counting";
}

// One counter runs across both handles, so the device must see 0, 1, 2 and so on whichever handle
// wrote the report. This demands a common order for all writers, not just order within each
// handle.
TEST_F(SimHidTest, WritesThroughSeveralHandlesArriveInWritingOrder) {
  auto dev = Attach("t");
  ASSERT_TRUE(dev);
  auto w1 = OpenFirst(HidAccess::kWrite);
  auto w2 = OpenFirst(HidAccess::kReadWrite);
  ASSERT_TRUE(w1 && w2);
  constexpr std::uint32_t kCount = 3000;
  std::atomic<bool> in_order{true};
  std::atomic<std::uint32_t> received{0};
  std::thread device([&] {
    for (std::uint32_t i = 0; i < kCount; ++i) {
      Report r;
      // The five-second limit turns a lost report into a failed test instead of an endless wait.
      if (dev->ReadOutput(r.bytes, sizeof r.bytes, 5000) != static_cast<int>(kHidReportSize) ||
          r.seq() != i) {
        in_order = false;
        return;
      }
      received = i + 1;
    }
  });
  // For i from 0 to 8 the expression below picks w1, w1, w1, w2, w1, w2, w1, w2, w1. For example,
  // i = 5 gives 5 / 3 = 1, which is odd, so w2 writes.
  for (std::uint32_t i = 0; i < kCount; ++i) {
    // Runs of different lengths from each handle, so the order is not a
    // simple alternation.
    HidDevice& h = (i / (1 + i % 3)) % 2 == 0 ? *w1 : *w2;
    ASSERT_EQ(h.Write(Report(i).bytes, kHidReportSize), static_cast<int>(kHidReportSize));
  }
  device.join();
  EXPECT_TRUE(in_order.load()) << "out of order after " << received.load();
  Report r;
  // Nothing may be left over: a duplicated report would show up here as a positive length.
  EXPECT_EQ(dev->ReadOutput(r.bytes, sizeof r.bytes, 0), 0);
}

// The device's reader collects the writers' reports itself; a handle that
// goes must still be noticed while nobody reads, and what it wrote before it
// went must not be lost.
TEST_F(SimHidTest, AHandleThatGoesKeepsItsReportsAndStopsCountingAsReader) {
  auto dev = Attach("t");
  ASSERT_TRUE(dev);
  auto rw = OpenFirst(HidAccess::kReadWrite);
  ASSERT_TRUE(rw);
  EXPECT_EQ(dev->ReaderCount(), 1);
  for (std::uint32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(rw->Write(Report(i).bytes, kHidReportSize), static_cast<int>(kHidReportSize));
  }
  rw.reset();
  // This wait comes before the first ReadOutput on purpose, so the closed handle has to be noticed
  // without the help of a reading device.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return dev->ReaderCount() == 0; }));
  for (std::uint32_t i = 0; i < 3; ++i) {
    Report r;
    ASSERT_EQ(dev->ReadOutput(r.bytes, sizeof r.bytes, 2000), static_cast<int>(kHidReportSize));
    EXPECT_EQ(r.seq(), i);
  }
  Report r;
  // The result is 0 and not -1, because a device without any open handle is still attached.
  EXPECT_EQ(dev->ReadOutput(r.bytes, sizeof r.bytes, 0), 0);
}

TEST_F(SimHidTest, DetachingFailsBlockedReadsAndLaterOpens) {
  auto dev = Attach("t");
  ASSERT_TRUE(dev);
  // Copied now because the device object is gone by the time the path is opened again.
  std::string path = dev->Path();
  auto reader = OpenFirst(HidAccess::kRead);
  auto writer = OpenFirst(HidAccess::kWrite);
  ASSERT_TRUE(reader && writer);
  // Starts at 1, which is neither a time-out nor a failure, so the -1 checked later must come from
  // Read.
  std::atomic<int> result{1};
  std::promise<testsupport::BlockedThreadProbe> probe;
  std::thread t([&] {
    Report r;
    probe.set_value(testsupport::BlockedThreadProbe::OfThisThread());
    result = reader->Read(r.bytes, sizeof r.bytes, -1);
  });
  // Without this wait the device could vanish before Read begins, and the test would no longer
  // cover waking a read that is already waiting.
  EXPECT_TRUE(probe.get_future().get().WaitUntilBlocked());
  dev.reset();
  t.join();
  EXPECT_EQ(result.load(), -1);
  Report r;
  // With a time-out of 0 an idle device would give 0; a detached one must give -1.
  EXPECT_EQ(reader->Read(r.bytes, sizeof r.bytes, 0), -1);
  EXPECT_EQ(writer->Write(r.bytes, sizeof r.bytes), -1);
  EXPECT_TRUE(bus_->Enumerate(kVid, kPid).empty());
  EXPECT_EQ(bus_->Open(path, HidAccess::kRead), nullptr);
}

TEST_F(SimHidTest, AccessCheckOpensAndClosesAndSaysWhenTheDeviceIsGone) {
  EXPECT_EQ(bus_->Describe(), "simulated bus in " + dir_.path().string());
  auto dev = Attach("t");
  ASSERT_TRUE(dev);
  const std::string path = dev->Path();
  EXPECT_EQ(bus_->CheckAccess(path).problem, HidOpenProblem::kNone);
  // The check's handle is gone again: it is no reader of the device.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return dev->ReaderCount() == 0; }));
  // Close detaches while the object still exists, and the path must already count as gone. The
  // second check repeats this after the object is destroyed.
  dev->Close();
  EXPECT_EQ(bus_->CheckAccess(path).problem, HidOpenProblem::kGone);
  dev.reset();
  HidAccessCheck gone = bus_->CheckAccess(path);
  EXPECT_EQ(gone.problem, HidOpenProblem::kGone);
  EXPECT_FALSE(gone.detail.empty());
}

// The counterpart of the detaching test: here the device's own ReadOutput is blocked, and Close is
// called while another thread is inside it. The object must outlive that call, so the thread is
// joined before dev goes away.
TEST_F(SimHidTest, CloseEndsReadOutputAndDetaches) {
  auto dev = Attach("t");
  ASSERT_TRUE(dev);
  auto reader = OpenFirst(HidAccess::kRead);
  ASSERT_TRUE(reader);
  std::atomic<int> result{1};
  std::promise<testsupport::BlockedThreadProbe> probe;
  std::thread t([&] {
    Report r;
    probe.set_value(testsupport::BlockedThreadProbe::OfThisThread());
    result = dev->ReadOutput(r.bytes, sizeof r.bytes, -1);
  });
  EXPECT_TRUE(probe.get_future().get().WaitUntilBlocked());
  dev->Close();
  t.join();
  EXPECT_EQ(result.load(), -1);
  Report r;
  // The device is gone, so the read must report -1; 0 would mean it merely waited out its second.
  EXPECT_EQ(reader->Read(r.bytes, sizeof r.bytes, 1000), -1);
  EXPECT_FALSE(dev->SendInput(r.bytes, sizeof r.bytes));
  EXPECT_TRUE(bus_->Enumerate(0, 0).empty());
  dev->Close();  // again: nothing happens
}

TEST_F(SimHidTest, InterruptEndsABlockedReadAndLaterReads) {
  auto dev = Attach("t");
  auto reader = OpenFirst(HidAccess::kRead);
  ASSERT_TRUE(dev && reader);
  std::atomic<int> result{1};
  std::promise<testsupport::BlockedThreadProbe> probe;
  std::thread t([&] {
    Report r;
    probe.set_value(testsupport::BlockedThreadProbe::OfThisThread());
    result = reader->Read(r.bytes, sizeof r.bytes, -1);
  });
  EXPECT_TRUE(probe.get_future().get().WaitUntilBlocked());
  reader->Interrupt();
  t.join();
  EXPECT_EQ(result.load(), -1);
  // Gives the later read something it could return, so the -1 below shows that an interrupt lasts
  // and does not just end the one blocked call.
  dev->SendInput(Report(7).bytes, kHidReportSize);
  EXPECT_EQ(ReadSeq(*reader, 100), -1);
}

// Two handles read the same device, one constantly and one not at all. SendInput must keep
// succeeding, the busy handle must get all 20000 reports in order, and only the idle one may lose
// some.
TEST_F(SimHidTest, AReaderThatStopsReadingLosesReportsWithoutStallingOthers) {
  auto dev = Attach("t");
  auto idle = OpenFirst(HidAccess::kRead);
  auto busy = OpenFirst(HidAccess::kRead);
  ASSERT_TRUE(dev && idle && busy);
  // Far more than any socket buffer holds.
  constexpr std::uint32_t kCount = 20000;
  std::atomic<std::uint32_t> busy_got{0};
  std::atomic<bool> busy_in_order{true};
  std::thread drain([&] {
    for (std::uint32_t i = 0; i < kCount; ++i) {
      // A failed read gives -1, which differs from every i, so time-outs and gaps both end the
      // loop here.
      if (ReadSeq(*busy, 10000) != i) {
        busy_in_order = false;
        return;
      }
      busy_got = i + 1;
    }
  });
  // The clock covers sending and draining together. Waiting even 10 ms per report for the idle
  // handle would take 200 seconds and break the limit of 60.
  const std::int64_t start = MonotonicMs();
  for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_TRUE(dev->SendInput(Report(i).bytes, kHidReportSize));
  drain.join();
  // One grace period for the idle reader, not one per report.
  EXPECT_LT(MonotonicMs() - start, 60000);
  EXPECT_TRUE(busy_in_order.load()) << "busy reader stopped at " << busy_got.load();

  // The idle reader got an unbroken head of the stream, then lost the rest.
  std::uint32_t idle_got = 0;
  while (ReadSeq(*idle, 0) == idle_got) ++idle_got;
  // The loop above stops at the first number that does not match or when nothing is queued, so
  // idle_got is the length of the unbroken head. It must lie strictly between 0 and 20000.
  EXPECT_GT(idle_got, 0u);
  EXPECT_LT(idle_got, kCount);
  // Once it reads again it receives new reports.
  ASSERT_TRUE(dev->SendInput(Report(kCount).bytes, kHidReportSize));
  // The next report read is number 20000 itself, so nothing older may still be queued in front of
  // it.
  EXPECT_EQ(ReadSeq(*idle), kCount);
}

TEST_F(SimHidTest, WorksInADirectoryWithAPathTooLongForASocketAddress) {
  // A Unix socket address on Linux has room for 108 bytes of path, so a directory of 150 or more
  // cannot be put into it directly.
  std::string deep = dir_.path();
  while (deep.size() < 150) deep += "/a-rather-long-directory-name";
  // The test never creates the nested directories itself, so attaching has to do that.
  auto dev = AttachSimHidDevice(deep, kVid, kPid, "deep");
  ASSERT_TRUE(dev);
  // The fixture's bus looks in dir_ itself, so the deep directory needs a bus of its own.
  auto bus = MakeSimHidBus(deep);
  auto found = bus->Enumerate(kVid, kPid);
  ASSERT_EQ(found.size(), 1u);
  auto h = bus->Open(found[0].path, HidAccess::kReadWrite);
  ASSERT_TRUE(h);
  ASSERT_EQ(h->Write(Report(5).bytes, kHidReportSize), static_cast<int>(kHidReportSize));
  Report r;
  ASSERT_EQ(dev->ReadOutput(r.bytes, sizeof r.bytes, 2000), static_cast<int>(kHidReportSize));
  EXPECT_EQ(r.seq(), 5u);
  dev->SendInput(Report(6).bytes, kHidReportSize);
  EXPECT_EQ(ReadSeq(*h), 6);
}

}  // namespace
}  // namespace kvq::plat

namespace kvq::plat {
namespace {

TEST(HidBusTest, DefaultBusIsTheSimulatedOneWhenTheEnvironmentNamesIt) {
  testsupport::TempDir dir;
  ::setenv("KVQ_HID_SIM_DIR", dir.path().c_str(), 1);
  auto dev = AttachSimHidDevice(dir.path(), kVid, kPid, "env");
  ASSERT_TRUE(dev);
  // The bus is asked while the variable is set; the result is checked only after it has been
  // cleared, so a failed check below does not leave it behind for later tests.
  auto found = DefaultHidBus().Enumerate(kVid, kPid);
  ::unsetenv("KVQ_HID_SIM_DIR");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, dev->Path());
}

TEST(HidBusTest, HidapiBusFailsCleanlyWithoutTheDevice) {
  auto bus = MakeHidapiBus();
  // Real hardware may or may not be present. With none the loop runs zero times, and otherwise the
  // id filter is checked on whatever is found.
  for (const HidDeviceInfo& d : bus->Enumerate(kVid, kPid)) {
    EXPECT_EQ(d.vendor_id, kVid);
    EXPECT_EQ(d.product_id, kPid);
  }
  EXPECT_EQ(bus->Open("/dev/no-such-hidraw", HidAccess::kRead), nullptr);
}

}  // namespace
}  // namespace kvq::plat
