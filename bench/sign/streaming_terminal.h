// A terminal for the signing benchmarks that streams: it answers link checks,
// and a signing request with a split reply whose document is as long as the
// one it received, without ever holding either document; a request of tag
// 0x7E (a plain transfer) gets as many bytes back as it brought. What is
// measured against it is the PC side alone.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devicelink/packet.h"
#include "devicelink/payload_items.h"
#include "devicelink/split_reply.h"
#include "platform/net.h"

namespace kvq::bench {

using kvq::plat::TcpStream;

inline constexpr std::size_t kChunk = 1 << 20;
inline constexpr char kResultJson[] = R"({"xml":"<ArrayOfPS xmlns:xsi=\"600,300\"/>","SignName":"","FingerPrint":""})";

// Deterministic document bytes, so the peer can send "the signed document"
// without keeping what it received.
inline void FillDocument(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t k = offset + i;
    out[i] = static_cast<std::uint8_t>((k * 2654435761u) >> 13);
  }
}

inline bool Discard(TcpStream& s, std::uint64_t n) {
  std::vector<std::uint8_t> buf(std::min<std::uint64_t>(n, kChunk) + 1);
  while (n > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, buf.size()));
    if (!s.ReadExact(buf.data(), want)) return false;
    n -= want;
  }
  return true;
}

inline bool SendDocument(TcpStream& s, std::uint64_t n) {
  std::vector<std::uint8_t> buf(kChunk);
  for (std::uint64_t at = 0; at < n;) {
    const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(n - at, kChunk));
    FillDocument(at, buf.data(), len);
    if (!s.SendAll(buf.data(), len)) return false;
    at += len;
  }
  return true;
}

// The terminal: answers link checks, and signing requests with a split reply
// of the same size; "plain" connections just echo a byte count.
class StreamingTerminal {
 public:
  StreamingTerminal() {
    listener_.Listen("127.0.0.1", 0);
    thread_ = std::thread([this] { Serve(); });
  }
  ~StreamingTerminal() {
    listener_.Close();
    thread_.join();
  }
  std::uint16_t port() const { return listener_.Port(); }

 private:
  void Serve() {
    while (auto c = listener_.Accept()) {
      std::thread([c = std::shared_ptr<TcpStream>(std::move(c))] { Talk(*c); }).detach();
    }
  }
  static void Talk(TcpStream& s) {
    std::uint8_t head[5];
    while (s.ReadExact(head, 5)) {
      const std::uint32_t n = kvq::GetLe32(head + 1);
      if (head[0] == kvq::tag::kLinkCheck) {
        if (!Discard(s, n + 2)) return;  // payload and CRC
        const std::string info = R"({"deviceSerial":"B","versionNbr":"1","IsBusiness":false})";
        std::uint8_t h[5] = {kvq::tag::kLinkCheck};
        kvq::PutLe32(h + 1, static_cast<std::uint32_t>(info.size()));
        if (!s.SendAll(h, 5) || !s.SendAll(info.data(), info.size())) return;
      } else if (head[0] == kvq::tag::kSign) {
        // Item 1 (JSON) header and text, item 2 header, then the document.
        std::uint8_t item[kvq::kItemHeaderSize];
        if (!s.ReadExact(item, sizeof item)) return;
        const std::uint32_t j = kvq::ItemLength(item);
        if (!Discard(s, j) || !s.ReadExact(item, sizeof item)) return;
        const std::uint32_t f = kvq::ItemLength(item);
        if (!Discard(s, f)) return;
        // The split reply, its document streamed between the item headers.
        const std::string json = kResultJson;
        std::uint8_t h[kvq::kHeaderSize + kvq::kItemHeaderSize] = {kvq::tag::kSign};
        kvq::PutLe32(h + 1, static_cast<std::uint32_t>(f + json.size() + 2 * kvq::kItemHeaderSize));
        kvq::PutItemHeader(h + kvq::kHeaderSize, kvq::kItemDocument, f);
        std::uint8_t jh[kvq::kItemHeaderSize];
        kvq::PutItemHeader(jh, kvq::kItemJson, static_cast<std::uint32_t>(json.size()));
        if (!s.SendAll(h, sizeof h) || !SendDocument(s, f) || !s.SendAll(jh, 5) ||
            !s.SendAll(json.data(), json.size()))
          return;
      } else if (head[0] == 0x7E) {
        // Plain transfer: n bytes in, n bytes back.
        if (!Discard(s, n) || !SendDocument(s, n)) return;
      } else {
        return;
      }
    }
  }

  kvq::plat::TcpListener listener_;
  std::thread thread_;
};

}  // namespace kvq::bench
