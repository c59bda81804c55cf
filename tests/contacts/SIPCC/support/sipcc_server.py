#!/usr/bin/python3
"""A loopback SIP-CC server for the tests, as far as our reading of the protocol goes: it only carries bytes, the
test speaks for it. It serves TLS with the given certificate and key on 127.0.0.1 port 0, and a plain control
connection on another port 0; it writes "<tls port> <control port>" into the port file once both listen.
Lines from the control connection:
  send <base64>   write the bytes to the TLS client
  close           close the TLS client's connection
Lines to it:
  connected       a client finished its handshake
  refused <text>  a client's handshake failed
  recv <base64>   bytes the client wrote
  closed          the client's connection ended
The server ends when the control connection does."""
import base64
import os
import select
import socket
import ssl
import sys

HANDSHAKE_BOUND_S = 10


def main():
    certificate, key, port_file = sys.argv[1:4]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    tls = socket.create_server(("127.0.0.1", 0))
    control_listener = socket.create_server(("127.0.0.1", 0))
    with open(port_file + ".part", "w") as out:
        out.write("%d %d" % (tls.getsockname()[1], control_listener.getsockname()[1]))
    os.replace(port_file + ".part", port_file)
    control, _ = control_listener.accept()
    commands = b""
    client = None

    def report(line):
        control.sendall(line.encode() + b"\n")

    def end_client():
        nonlocal client
        client.close()
        client = None
        report("closed")

    while True:
        watched = [tls, control] + ([client] if client else [])
        readable, _, _ = select.select(watched, [], [])
        if control in readable:
            chunk = control.recv(65536)
            if not chunk:
                return
            commands += chunk
            while b"\n" in commands:
                line, _, commands = commands.partition(b"\n")
                word, _, argument = line.strip().partition(b" ")
                if word == b"send" and client:
                    client.sendall(base64.b64decode(argument))
                elif word == b"close" and client:
                    client.shutdown(socket.SHUT_RDWR)
                    end_client()
        if tls in readable:
            plain, _ = tls.accept()
            plain.settimeout(HANDSHAKE_BOUND_S)
            try:
                accepted = context.wrap_socket(plain, server_side=True)
            except (ssl.SSLError, OSError) as error:
                plain.close()
                report("refused " + str(error).replace("\n", " "))
                continue
            accepted.settimeout(None)
            if client:
                end_client()
            client = accepted
            report("connected")
        if client and client in readable:
            try:
                data = client.recv(65536)
                while data and client.pending():
                    data += client.recv(65536)
            except (ssl.SSLError, OSError):
                data = b""
            if data:
                report("recv " + base64.b64encode(data).decode())
            else:
                end_client()


if __name__ == "__main__":
    main()
