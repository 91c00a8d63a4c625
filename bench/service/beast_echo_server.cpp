// The anchor of the message benchmark: a WebSocket echo server built on
// Boost.Beast, one client at a time, each message sent back as it came
// (text stays text). Its buffer is kept between messages, as Beast's own
// examples do.
//
//   kvq_beast_echo_server PORT_FILE
// listens on 127.0.0.1 (port 0), writes the port into PORT_FILE (whole,
// through a rename) and serves until killed.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace beast = boost::beast;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kvq_beast_echo_server PORT_FILE\n");
    return 2;
  }
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const std::string port_file = argv[1];
  std::ofstream(port_file + ".part") << acceptor.local_endpoint().port() << "\n";
  std::filesystem::rename(port_file + ".part", port_file);
  for (;;) {
    tcp::socket socket(io);
    acceptor.accept(socket);
    try {
      beast::websocket::stream<tcp::socket> ws(std::move(socket));
      ws.read_message_max(256ull * 1024 * 1024);
      // One frame per message, as the service sends its answers.
      ws.auto_fragment(false);
      ws.accept();
      beast::flat_buffer buffer;
      for (;;) {
        ws.read(buffer);
        ws.text(ws.got_text());
        ws.write(buffer.data());
        buffer.consume(buffer.size());
      }
    } catch (const std::exception&) {
      // the client went away: wait for the next one
    }
  }
}
