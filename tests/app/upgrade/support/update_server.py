#!/usr/bin/python3
"""A loopback update server for the tests: serves a folder with Content-Length, plus
   /nolength/<path>  the file without a length (HTTP/1.0, the connection's end ends the body),
   /goto?to=<url>    a 302 redirect to the address,
   /slow/<path>      the file with its length, but only its first half before a 30 s stall (a transfer to cancel),
and 404 for anything missing. With a certificate and key it speaks HTTPS. It binds port 0 on 127.0.0.1, writes the
port into the port file once it listens, and logs each request's path to stdout."""
import http.server
import os
import ssl
import sys
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        print("GET", self.path, flush=True)
        address = urllib.parse.urlsplit(self.path)
        if address.path == "/goto":
            target = urllib.parse.parse_qs(address.query).get("to", [""])[0]
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with_length = True
        stall = False
        path = address.path
        if path.startswith("/nolength/"):
            with_length = False
            path = path[len("/nolength"):]
        elif path.startswith("/slow/"):
            stall = True
            path = path[len("/slow"):]
        local = os.path.join(self.server.root, urllib.parse.unquote(path).lstrip("/"))
        if not os.path.isfile(local):
            body = b"not here"
            self.send_response(404)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        with open(local, "rb") as source:
            body = source.read()
        self.send_response(200)
        if with_length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if stall:
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            time.sleep(30)
            return
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    root, port_file = sys.argv[1], sys.argv[2]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.root = root
    if len(sys.argv) > 4:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(port_file + ".new", "w") as out:
        out.write(str(server.server_address[1]))
    os.rename(port_file + ".new", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
