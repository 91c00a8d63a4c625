#include "connection_thread.h"

#include <exception>

#include "platform/text.h"
#include "websocket/byte_source.h"
#include "websocket/frame.h"
#include "websocket/handshake.h"
#include "websocket/message_reader.h"

namespace kvq::ws {
namespace {

class StreamSource : public ByteSource {
 public:
  explicit StreamSource(plat::TcpStream& stream) : stream_(stream) {}
  std::size_t ReadSome(void* data, std::size_t n) override { return stream_.ReadSome(data, n); }

 private:
  plat::TcpStream& stream_;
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
                                   const LogSink& log, std::shared_ptr<Connection> connection)
    : options_(options), handler_(handler), log_(log), connection_(std::move(connection)) {}

void ConnectionThread::Log(std::string_view gbk_line) const {
  if (log_) log_(gbk_line);
}

void ConnectionThread::Run() {
  std::string leftover;
  if (Handshake(leftover)) ServeMessages(leftover);
  connection_->Close();
  Log("断开连接");
}

bool ConnectionThread::Handshake(std::string& leftover) {
  StreamSource source(*connection_->stream_);
  std::string head;
  if (!ReadRequestHead(source, head, leftover)) return false;

  const std::optional<std::string> origin = FindHeader(head, "Origin");
  if (!options_.origins.Allows(origin)) {
    connection_->SendRaw(kForbiddenResponse);
    Log("拒绝来源: " + ForLog(origin.value_or("")));
    return false;
  }
  const std::optional<std::string> key = FindKey(head);
  if (!key) {
    connection_->SendRaw(kBadRequestResponse);
    Log("握手请求无效");
    return false;
  }
  return connection_->SendRaw(SwitchingProtocolsResponse(AcceptValue(*key)));
}

void ConnectionThread::ServeMessages(const std::string& leftover) {
  StreamSource source(*connection_->stream_);
  MessageReader reader(source, options_.max_message_bytes);
  reader.Prime(leftover);
  std::string data;
  for (;;) {
    switch (reader.Next(data)) {
      case ReadEvent::kMessage: {
        const std::string text = plat::Utf8ToGbk(data);
        data.clear();
        data.shrink_to_fit();
        Log(text);
        try {
          handler_.OnTextMessage(connection_, text);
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
      case ReadEvent::kProtocolError:
        connection_->SendFrame(kOpClose, CloseStatus(1002));
        return;
      case ReadEvent::kUnmasked:
      case ReadEvent::kPeerGone:
        return;
    }
  }
}

}  // namespace kvq::ws
