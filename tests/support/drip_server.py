#!/usr/bin/env python3
"""A web server on loopback that drips: it takes every request and answers 200 with a body of
100000 bytes, one byte at a time with a pause between bytes, on as many connections as come.
Usage: drip_server.py PORT SECONDS_BETWEEN_BYTES whole|body
  whole: the status line and the header drip too; body: they come at once, and the body drips.
Each request's first line is printed as it comes."""
import socket
import sys
import threading
import time

port, pause, mode = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
printing = threading.Lock()
body = b"x" * 100000
header = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body)


def serve(conn):
    with conn:
        request = b""
        while b"\r\n\r\n" not in request:
            data = conn.recv(4096)
            if not data:
                return
            request += data
        with printing:
            print(request.split(b"\r\n")[0].decode("latin-1"), flush=True)
        try:
            if mode == "body":
                conn.sendall(header)
            for byte in (header if mode == "whole" else b"") + body:
                conn.sendall(bytes([byte]))
                time.sleep(pause)
        except OSError:
            pass


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(64)
while True:
    connection, _ = listener.accept()
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
