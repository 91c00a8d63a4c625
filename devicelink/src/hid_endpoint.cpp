/*
 * Exchanges fixed-size reports with the bound terminal through three handles on one device path:
 * one to query its report length, one to write, one to read. Writers take write_mutex_ and then,
 * briefly, handles_mutex_; no code here takes them the other way round. A read or write works on
 * its own shared reference, so Close can empty the members while a call is running. Interrupt
 * stops reading until Initialise clears its flag.
 */
#include "devicelink/hid_endpoint.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/result_codes.h"
#include "devicelink/report_markers.h"
#include "platform/thread.h"

namespace kvq {
namespace {

// Position in the list that Enumerate returns, shared by all endpoints; with a negative value Open
// and Present fail.
std::atomic<int> g_bound_index{0};

// A blocked read wakes up this often to notice Close() or Interrupt() that
// raced with its start.
constexpr int kReadSliceMs = 250;

std::size_t ClampReportLength(std::size_t n) {
  if (n == 0 || n > plat::kHidReportSize) return plat::kHidReportSize;
  return n;
}

}  // namespace

int BoundTerminalIndex() { return g_bound_index.load(); }
void SetBoundTerminalIndex(int index) { g_bound_index.store(index); }

HidEndpoint::HidEndpoint(plat::HidBus* bus) : bus_(bus) {}

HidEndpoint::~HidEndpoint() { Close(); }

plat::HidBus& HidEndpoint::bus() { return bus_ != nullptr ? *bus_ : plat::DefaultHidBus(); }

void HidEndpoint::Initialise() {
  Close();
  std::lock_guard<std::mutex> lock(write_mutex_);
  std::memset(output_, 0, sizeof output_);
  // A read under way may still be filling input_, so it is left alone then.
  if (!reading_.load()) std::memset(input_, 0, sizeof input_);
  interrupted_.store(false);
}

// Devices are opened outside the lock, hence the second look at query_ at the end: a thread that
// comes late drops its own three handles and uses the first one's. The members are set only when
// all three are open.
bool HidEndpoint::Open() {
  {
    std::lock_guard<std::mutex> lock(handles_mutex_);
    if (query_) return true;
  }
  const int index = BoundTerminalIndex();
  if (index < 0) return false;
  const std::vector<plat::HidDeviceInfo> found = bus().Enumerate(kTerminalVendorId, kTerminalProductId);
  if (static_cast<std::size_t>(index) >= found.size()) return false;
  const std::string& path = found[static_cast<std::size_t>(index)].path;
  std::shared_ptr<plat::HidDevice> query = bus().Open(path, plat::HidAccess::kQuery);
  if (!query) return false;
  std::shared_ptr<plat::HidDevice> write = bus().Open(path, plat::HidAccess::kWrite);
  std::shared_ptr<plat::HidDevice> read = bus().Open(path, plat::HidAccess::kRead);
  if (!write || !read) return false;
  std::lock_guard<std::mutex> lock(handles_mutex_);
  if (query_) return true;  // another thread opened it meanwhile
  output_length_ = ClampReportLength(query->OutputReportLength());
  query_ = std::move(query);
  write_ = std::move(write);
  read_ = std::move(read);
  return true;
}

bool HidEndpoint::Present() {
  const int index = BoundTerminalIndex();
  if (index < 0) return false;
  return static_cast<std::size_t>(index) < bus().Enumerate(kTerminalVendorId, kTerminalProductId).size();
}

int HidEndpoint::Count() {
  return static_cast<int>(bus().Enumerate(kTerminalVendorId, kTerminalProductId).size());
}

void HidEndpoint::Close() {
  std::shared_ptr<plat::HidDevice> query, read, write;
  {
    std::lock_guard<std::mutex> lock(handles_mutex_);
    query.swap(query_);
    read.swap(read_);
    write.swap(write_);
  }
  // A reader still blocked on the old handle is woken and fails; the handle
  // itself goes away when that reader lets go of it.
  if (read) read->Interrupt();
}

bool HidEndpoint::IsOpen() const {
  std::lock_guard<std::mutex> lock(handles_mutex_);
  return query_ != nullptr;
}

std::shared_ptr<plat::HidDevice> HidEndpoint::reader() const {
  std::lock_guard<std::mutex> lock(handles_mutex_);
  return read_;
}

std::shared_ptr<plat::HidDevice> HidEndpoint::writer() const {
  std::lock_guard<std::mutex> lock(handles_mutex_);
  return write_;
}

int HidEndpoint::WriteReport() {
  std::lock_guard<std::mutex> lock(write_mutex_);
  std::shared_ptr<plat::HidDevice> dev = writer();
  if (!dev) return kErrSend;
  // The first byte is the report number, 0 here.
  output_[0] = 0;
  const int n = dev->Write(output_, output_length_);
  return n == static_cast<int>(output_length_) ? kOk : kErrSend;
}

int HidEndpoint::WriteData(const std::uint8_t* data, std::size_t n) {
  // A zeroed buffer of its own leaves output_ untouched and pads short data; what exceeds
  // kHidReportSize - 1 bytes is cut off.
  std::uint8_t report[plat::kHidReportSize] = {};
  if (data != nullptr && n > 0) std::memcpy(report + 1, data, std::min<std::size_t>(n, plat::kHidReportSize - 1));
  std::lock_guard<std::mutex> lock(write_mutex_);
  std::shared_ptr<plat::HidDevice> dev = writer();
  if (!dev) return kErrSend;
  const int written = dev->Write(report, output_length_);
  return written == static_cast<int>(output_length_) ? kOk : kErrSend;
}

int HidEndpoint::ReadRawReport() { return ReadRawReportBy(deadline_.ForRead()); }

int HidEndpoint::ReadRawReport(int timeout_ms) {
  return ReadRawReportBy(timeout_ms < 0 ? -1 : plat::MonotonicMs() + timeout_ms);
}

// `until` is a point on the monotonic clock, or negative for no limit. With 600 ms left the first
// slice is 250 ms; an empty slice leads to the checks below, and then to another.
int HidEndpoint::ReadRawReportBy(std::int64_t until) {
  std::shared_ptr<plat::HidDevice> dev = reader();
  if (!dev || interrupted_.load()) return kErrReceive;
  reading_.store(true);
  int n = 0;
  for (;;) {
    const int slice = until < 0 ? kReadSliceMs : std::min(kReadSliceMs, ReadDeadline::Left(until));
    n = dev->Read(input_, sizeof input_, slice);
    if (n != 0) break;
    // A handle that is no longer the current one means Close() ran meanwhile, even if the endpoint
    // has been opened again since.
    if (interrupted_.load() || reader() != dev || (until >= 0 && plat::MonotonicMs() >= until)) {
      n = -1;
      break;
    }
  }
  reading_.store(false);
  if (n < 0) return kErrReceive;
  // A short report leaves nothing stale behind it.
  if (static_cast<std::size_t>(n) < sizeof input_) {
    std::memset(input_ + n, 0, sizeof input_ - static_cast<std::size_t>(n));
  }
  return kOk;
}

int HidEndpoint::ReadReport() {
  // One deadline for the answer, however many screened reports come first.
  const std::int64_t until = deadline_.ForRead();
  for (;;) {
    const int rc = ReadRawReportBy(until);
    if (rc != kOk) return rc;
    const std::uint8_t* data = input_data();
    if (HasSignature(data, sig::kStopAnswer)) return kErrStop;
    // A screened answer is dropped and the next report is read under the same deadline.
    if (!IsScreenedAnswer(data)) return kOk;
  }
}

void HidEndpoint::Interrupt() {
  // Set before the wake-up, so a reader woken by it finds the flag, and one that starts later
  // fails at once.
  interrupted_.store(true);
  if (std::shared_ptr<plat::HidDevice> dev = reader()) dev->Interrupt();
}

}  // namespace kvq
