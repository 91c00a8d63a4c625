#include "connection_thread.h"

#include <chrono>
#include <exception>
#include <new>
#include <utility>

#include "websocket/byte_source.h"
#include "websocket/frame.h"
#include "websocket/handshake.h"
#include "websocket/message_reader.h"

namespace kvq::ws {
namespace {

using Clock = std::chrono::steady_clock;

// The socket as the readers see it, with the waits the connection allows:
// a deadline for the whole handshake, one for each message from its first
// byte to its last (a client that drips a byte now and then gains nothing),
// and the idle limit between messages. A wait that runs out looks like the
// end of the stream to the reader; `TimedOut` tells the two apart.
class SocketSource : public ByteSource {
 public:
  SocketSource(plat::TcpStream& stream, const ServerOptions& options)
      : stream_(stream), options_(options) {}

  void SetDeadline(Clock::time_point deadline) { deadline_ = deadline; }

  std::size_t ReadSome(void* data, std::size_t n) override {
    int wait_ms = options_.idle_ping_ms;
    if (deadline_ || !between_) {
      const Clock::time_point until = deadline_ ? *deadline_ : message_deadline_;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    timed_out_ = false;
    return stream_.ReadSomeWithin(data, n, wait_ms, &timed_out_);
  }
  void SetBetweenMessages(bool between) override {
    if (between_ && !between) {
      message_deadline_ = Clock::now() + std::chrono::milliseconds(options_.frame_timeout_ms);
    }
    between_ = between;
  }

  bool TimedOut() const { return timed_out_; }
  bool WasBetweenMessages() const { return between_; }

 private:
  plat::TcpStream& stream_;
  const ServerOptions& options_;
  std::optional<Clock::time_point> deadline_;
  Clock::time_point message_deadline_;
  bool between_ = true;
  bool timed_out_ = false;
};

// Close status codes (RFC 6455, section 7.4.1).
std::string CloseStatus(unsigned code) {
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// An outside text made safe for one log line: printable ASCII only, bounded.
std::string ForLog(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 256)) out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  return out;
}

}  // namespace

ConnectionThread::ConnectionThread(const ServerOptions& options, MessageHandler& handler,
                                   const LogSink& log, MemoryBudget& budget,
                                   std::shared_ptr<Connection> connection)
    : options_(options),
      handler_(handler),
      log_(log),
      budget_(budget),
      connection_(std::move(connection)) {}

void ConnectionThread::Log(std::string_view gbk_line) const {
  if (log_) log_(gbk_line);
}

void ConnectionThread::Run() {
  std::string leftover;
  bool admitted = false;
  try {
    admitted = Handshake(leftover);
    if (admitted) {
      handler_.OnOpen(connection_);
      ServeMessages(leftover);
    }
  } catch (const std::bad_alloc&) {
    // Out of memory while serving this client: it alone is dropped.
    Log("内存不足, 断开此连接");
    connection_->SendFrame(kOpClose, CloseStatus(1011));
  }
  connection_->Close();
  if (connection_->SendTimedOut()) Log("发送超时, 客户端不再接收");
  if (admitted) handler_.OnClose(connection_);
  Log("断开连接");
}

bool ConnectionThread::Handshake(std::string& leftover) {
  SocketSource source(*connection_->stream_, options_);
  source.SetDeadline(Clock::now() + std::chrono::milliseconds(options_.handshake_timeout_ms));
  std::string head;
  if (!ReadRequestHead(source, head, leftover)) {
    if (source.TimedOut()) Log("握手超时");
    return false;
  }

  const std::optional<std::string> key = CheckUpgradeRequest(head);
  if (!key) {
    connection_->SendRaw(kBadRequestResponse);
    Log("握手请求无效");
    return false;
  }
  const std::optional<std::string> origin = FindHeader(head, "Origin");
  if (!options_.origins.Allows(origin)) {
    connection_->SendRaw(kForbiddenResponse);
    Log("拒绝来源: " + ForLog(origin.value_or("")));
    return false;
  }
  connection_->origin_ = origin.value_or("");
  if (!handler_.Admit(connection_)) {
    connection_->SendRaw(kForbiddenResponse);
    return false;
  }
  return connection_->SendRaw(SwitchingProtocolsResponse(AcceptValue(*key)));
}

void ConnectionThread::ServeMessages(const std::string& leftover) {
  SocketSource source(*connection_->stream_, options_);
  MessageReader reader(source, options_.max_message_bytes, &budget_);
  reader.Prime(leftover);
  std::string data;
  bool ping_sent = false;
  for (;;) {
    ReadEvent event;
    try {
      event = reader.Next(data);
    } catch (const std::bad_alloc&) {
      Log("内存不足, 消息无法接收");
      connection_->SendFrame(kOpClose, CloseStatus(1009));
      return;
    }
    if (event != ReadEvent::kPeerGone) ping_sent = false;
    switch (event) {
      case ReadEvent::kMessage:
      case ReadEvent::kBinary: {
        // A binary message is taken as a command when it holds text.
        if (event == ReadEvent::kBinary && !IsValidUtf8(data)) {
          connection_->SendFrame(kOpClose, CloseStatus(1003));
          return;
        }
        std::string text;
        text.swap(data);
        try {
          handler_.OnTextMessage(connection_, std::move(text));
        } catch (const std::bad_alloc&) {
          throw;
        } catch (const std::exception&) {
          Log("处理消息失败");
        }
        break;
      }
      case ReadEvent::kPing:
        connection_->SendFrame(kOpPong, data);
        break;
      case ReadEvent::kPong:
        break;
      case ReadEvent::kClose:
        // Answer with the client's status code, as the closing handshake asks.
        connection_->SendFrame(kOpClose, std::string_view(data).substr(0, data.size() >= 2 ? 2 : 0));
        return;
      case ReadEvent::kTooLarge:
        Log("消息超过长度上限");
        connection_->SendFrame(kOpClose, CloseStatus(1009));
        return;
      case ReadEvent::kOverBudget:
        Log("接收中的消息已占满内存上限, 断开此连接");
        connection_->SendFrame(kOpClose, CloseStatus(1009));
        return;
      case ReadEvent::kProtocolError:
        Log("帧格式错误");
        connection_->SendFrame(kOpClose, CloseStatus(1002));
        return;
      case ReadEvent::kInvalidText:
        Log("文本不是有效的UTF-8");
        connection_->SendFrame(kOpClose, CloseStatus(1007));
        return;
      case ReadEvent::kUnmasked:
        return;
      case ReadEvent::kPeerGone:
        if (!source.TimedOut()) return;
        if (source.WasBetweenMessages() && !ping_sent) {
          // Quiet for a while: ask whether anyone is still there.
          connection_->SendFrame(kOpPing, "");
          ping_sent = true;
          break;
        }
        Log("连接超时");
        connection_->SendFrame(kOpClose, CloseStatus(1001));
        return;
    }
  }
}

}  // namespace kvq::ws
