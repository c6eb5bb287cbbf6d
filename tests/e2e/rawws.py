"""A bare-bones WebSocket client over a plain socket, for tests that need exact control of frames."""
import base64
import os
import struct


def upgrade_request(port, headers=""):
    key = base64.b64encode(os.urandom(16)).decode()
    return (f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n{headers}\r\n").encode()


def frame(opcode, payload):
    """One masked client frame."""
    mask = os.urandom(4)
    header = bytes([0x80 | opcode])
    n = len(payload)
    if n < 126:
        header += bytes([0x80 | n])
    elif n < 65536:
        header += bytes([0x80 | 126]) + struct.pack(">H", n)
    else:
        header += bytes([0x80 | 127]) + struct.pack(">Q", n)
    key = (mask * (n // 4 + 1))[:n]
    masked = (int.from_bytes(payload, "big") ^ int.from_bytes(key, "big")).to_bytes(n, "big")
    return header + mask + masked


class RawWebSocket:
    def __init__(self, sock, port, headers="", then=b""):
        """Upgrades; `then` goes out in the same write as the request (frames sent at once)."""
        self.sock = sock
        sock.sendall(upgrade_request(port, headers) + then)
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = sock.recv(1)
            if not chunk:
                raise ConnectionError("closed during the upgrade")
            head += chunk
        assert head.startswith(b"HTTP/1.1 101"), head
        self.buffer = b""

    def _send(self, opcode, payload):
        self.sock.sendall(frame(opcode, payload))

    def send_text(self, text):
        self._send(1, text.encode())

    def send_binary(self, data):
        self._send(2, data)

    def send_ping(self, payload=b""):
        self._send(9, payload)

    def send_close(self, code=1000):
        self._send(8, struct.pack(">H", code))

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def read_frame(self):
        fin, opcode, payload = self.read_frame_with_fin()
        return opcode, payload

    def read_frame_with_fin(self):
        """(FIN bit, opcode, payload) of the next frame."""
        b0, b1 = self._read(2)
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack(">H", self._read(2))[0]
        elif n == 127:
            n = struct.unpack(">Q", self._read(8))[0]
        return bool(b0 & 0x80), b0 & 0x0F, self._read(n)

    def read_until_close(self, timeout=10):
        self.sock.settimeout(timeout)
        frames = []
        while True:
            opcode, payload = self.read_frame()
            frames.append((opcode, payload.decode() if opcode == 1 else payload))
            if opcode == 8:
                return frames
