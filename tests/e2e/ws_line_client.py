"""A WebSocket client with no dependencies, for running as another user:
connects to the port given, then for each JSON line on standard input sends
it as one text message and prints the next message the service sends (one
line each; "<closed>" once the service has ended the connection).

    ws_line_client.py PORT
"""
import base64
import os
import socket
import struct
import sys


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_message(sock):
    while True:
        b0, b1 = read_exact(sock, 2)
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack(">H", read_exact(sock, 2))[0]
        elif n == 127:
            n = struct.unpack(">Q", read_exact(sock, 8))[0]
        payload = read_exact(sock, n)
        if b0 & 0x0F == 0x9:  # ping: answer, keep reading
            send_frame(sock, 0xA, payload)
            continue
        if b0 & 0x0F == 0x8:
            raise EOFError
        return payload.decode("utf-8")


def send_frame(sock, opcode, payload):
    mask = os.urandom(4)
    n = len(payload)
    head = bytes([0x80 | opcode])
    if n <= 125:
        head += bytes([0x80 | n])
    elif n <= 0xFFFF:
        head += bytes([0x80 | 126]) + struct.pack(">H", n)
    else:
        head += bytes([0x80 | 127]) + struct.pack(">Q", n)
    sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))


def connect(port, timeout=60):
    """A connection to the service on `port` and the head of its answer to
    the opening handshake (b"HTTP/1.1 101 ..." when it was accepted)."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                  "Sec-WebSocket-Version: 13\r\n\r\n" % key).encode())
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = sock.recv(1)
        if not chunk:
            break
        head += chunk
    return sock, head


def main():
    port = int(sys.argv[1])
    sock, head = connect(port)
    if not head.startswith(b"HTTP/1.1 101"):
        print("<refused %s>" % head.split(b"\r\n")[0].decode(errors="replace"), flush=True)
        return
    for line in sys.stdin:
        send_frame(sock, 0x1, line.strip().encode("utf-8"))
        try:
            print(read_message(sock), flush=True)
        except EOFError:
            print("<closed>", flush=True)
            return


if __name__ == "__main__":
    main()
