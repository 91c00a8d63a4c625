/*
 * Turns the byte stream of one TCP connection into requests. The reader loop takes a tag byte,
 * looks up the tag's profile to learn whether a length, payload and CRC follow, and delivers the
 * finished request before it reads the next tag. Received bytes pass through a buffer that only
 * the reader touches and are journaled as they arrive. Answers leave through a mutex-guarded
 * write, which can also cut the connection after a set number of bytes. A failed read ends the
 * loop, so closing the stream is what stops the reader.
 */
#include "tcp_link.h"

#include <algorithm>
#include <cstring>

#include "devicelink/crc16.h"
#include "devicelink/packet.h"

namespace kvq::sim::detail {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// Payload memory grows with the bytes that arrive, not with the length a
// request declares, so a bogus length cannot claim memory up front.
constexpr std::size_t kInitialReserve = 1 << 20;

}  // namespace

TcpLink::TcpLink(Core& core, int id, std::unique_ptr<plat::TcpStream> stream)
    : Link(core, Transport::kTcp, id), stream_(std::move(stream)) {}

// The reader thread uses stream_ and buffer_, so it must have ended before they are destroyed. In
// a base class destructor these members and the overrides here would already be gone.
TcpLink::~TcpLink() {
  Shutdown();
  Join();
}

void TcpLink::Unblock() { stream_->Close(); }

void TcpLink::CloseNow() {
  stream_->Close();
  MarkClosed();
}

// The budget counts down over later writes. With 5 set, a write of 3 bytes goes out whole and
// leaves 2; a following write of 4 sends 2 and closes the connection.
void TcpLink::DropAfter(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(write_mu_);
  drop_budget_ = bytes;
}

bool TcpLink::Write(const std::uint8_t* data, std::size_t n, bool /*flow_ack*/) {
  std::lock_guard<std::mutex> lock(write_mu_);
  std::size_t send = n;
  bool drop = false;
  if (drop_budget_) {
    // A budget equal to n drops too: the whole write goes out, yet the caller gets false because
    // the connection is closed.
    if (*drop_budget_ <= n) {
      send = *drop_budget_;
      drop = true;
    } else {
      *drop_budget_ -= n;
    }
  }
  // Recorded before it goes out, so a test that has read it finds it recorded.
  core().journal().AddTraffic(TrafficRecord::Direction::kToPc, Transport::kTcp, id(), data, send);
  const bool ok = send == 0 || stream_->SendAll(data, send);
  if (drop) {
    Log("dropping the connection after " + std::to_string(send) + " more bytes");
    drop_budget_.reset();
    stream_->Close();
    MarkClosed();
    return false;
  }
  if (!ok) Log("send failed: the PC closed the connection");
  return ok;
}

bool TcpLink::Read(std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    if (buffer_pos_ == buffer_end_) {
      // Sized once: growing it again for every receive would clear 64 KiB
      // per request.
      if (buffer_.empty()) buffer_.resize(kReadChunk);
      // One receive may bring several small requests or part of one; what this call does not take
      // stays buffered for the next.
      const std::size_t got = stream_->ReadSome(buffer_.data(), buffer_.size());
      buffer_pos_ = 0;
      buffer_end_ = got;
      if (got == 0) return false;
      core().journal().AddTraffic(TrafficRecord::Direction::kFromPc, Transport::kTcp, id(),
                                  buffer_.data(), got);
    }
    const std::size_t take = std::min(n, buffer_end_ - buffer_pos_);
    std::memcpy(out, buffer_.data() + buffer_pos_, take);
    buffer_pos_ += take;
    out += take;
    n -= take;
  }
  return true;
}

bool TcpLink::ReadAppend(std::vector<std::uint8_t>& out, std::size_t n) {
  while (n > 0) {
    // After a failed read, out has already grown by this step, so its contents count only when the
    // result is true.
    std::size_t step = std::min(n, kInitialReserve);
    std::size_t at = out.size();
    out.resize(at + step);
    if (!Read(out.data() + at, step)) return false;
    n -= step;
  }
  return true;
}

bool TcpLink::ReadFrame(std::uint8_t tag, const TagProfile& profile, Request& request) {
  // The caller has already consumed the tag; it is put back in front because the CRC covers it.
  std::uint8_t header[kHeaderSize] = {tag};
  if (!Read(header + 1, 4)) return false;
  const std::uint32_t length = GetLe32(header + 1);
  const bool checked = profile.form == RequestForm::kChecked;
  if (length > core().options().max_request_length) {
    Log("request " + TagName(tag) + " declares " + std::to_string(length) +
        " payload bytes, more than accepted; closing the connection");
    const std::uint8_t error = tag::kError;
    Write(&error, 1, false);
    return false;
  }
  request.payload.reserve(std::min<std::size_t>(length, kInitialReserve));

  const std::size_t piece = profile.tcp_piece_size;
  if (piece == 0) {
    if (!ReadAppend(request.payload, length)) return false;
  } else {
    // Long uploads: the PC sends the payload in pieces and reads an answer
    // byte after each one.
    std::vector<std::uint8_t> head(header, header + kHeaderSize);
    // Rounded up: with pieces of 1048576, a length of 2500000 gives 3, the last holding 402848
    // bytes. An empty payload has no pieces and gets no chunk answer.
    const std::size_t count = length == 0 ? 0 : (length + piece - 1) / piece;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t step = std::min<std::size_t>(piece, length - request.payload.size());
      if (!ReadAppend(request.payload, step)) return false;
      if (i == 0) {
        head.insert(head.end(), request.payload.begin(),
                    request.payload.begin() + std::min<std::size_t>(request.payload.size(),
                                                                    kHidDataSize - kHeaderSize));
      }
      ChunkContext c{Transport::kTcp, tag, i, count, kHeaderSize + request.payload.size(),
                     kHeaderSize + length + (checked ? kCrcSize : 0), &head};
      // Without a rule each piece gets the default answer; a rule that returns nothing leaves the
      // piece unanswered.
      std::optional<ChunkAnswer> a =
          profile.chunk_rule ? profile.chunk_rule(c) : std::optional<ChunkAnswer>(ChunkAnswer{});
      if (a) SendChunkAnswer(*a, request);
    }
  }
  if (checked) {
    std::uint8_t crc[kCrcSize];
    if (!Read(crc, kCrcSize)) return false;
    std::uint16_t computed = Crc16Modbus(header, kHeaderSize);
    computed = Crc16Modbus(request.payload.data(), request.payload.size(), computed);
    request.crc_received = static_cast<std::uint16_t>(crc[0] | (crc[1] << 8));
    request.crc_computed = computed;
    // A mismatch is only recorded. The request was read to its end, so the next tag can still be
    // found and the request is delivered.
    request.crc_ok = request.crc_received == computed;
  }
  return true;
}

void TcpLink::ReaderLoop() {
  Log("connected: " + stream_->PeerAddress());
  for (;;) {
    std::uint8_t tag = 0;
    if (!Read(&tag, 1)) break;
    const TagProfile profile = core().Profile(tag);
    Request request;
    request.tag = tag;
    // A signature form is read as a bare tag here, so no length is awaited.
    request.form = profile.form == RequestForm::kSignature ? RequestForm::kBare : profile.form;
    request.transport = Transport::kTcp;
    request.link = id();
    if (request.form != RequestForm::kBare && !ReadFrame(tag, profile, request)) break;
    Deliver(std::move(request), std::nullopt);
  }
  Log("connection closed");
  stream_->Close();
}

}  // namespace kvq::sim::detail
