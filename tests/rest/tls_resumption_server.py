#!/usr/bin/env python3
"""A TLS server on 127.0.0.1 that answers every HTTP request with whether its
connection resumed an earlier TLS session ("resumed") or made a full handshake
("full"). Prints its port, ends when its standard input closes (or after two
minutes, whatever happens).

    tls_resumption_server.py CERT KEY"""

import os
import socket
import ssl
import sys
import threading


def Serve(pContext, pConnection):
    try:
        pConnection.settimeout(10)
        lTls = pContext.wrap_socket(pConnection, server_side=True)
        lRequest = b""
        while b"\r\n\r\n" not in lRequest and len(lRequest) < 65536:
            lChunk = lTls.recv(4096)
            if not lChunk:
                return
            lRequest += lChunk
        lBody = b"resumed" if lTls.session_reused else b"full"
        lTls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s" %
                     (len(lBody), lBody))
        lTls.close()
    except (OSError, ssl.SSLError):
        pass  # a client that refused our certificate: its connection is simply over
    finally:
        pConnection.close()


def WatchStdin():
    while os.read(0, 1024):
        pass
    os._exit(0)


def main(pArgv):
    lContext = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    lContext.load_cert_chain(pArgv[1], pArgv[2])
    lListener = socket.socket()
    lListener.bind(("127.0.0.1", 0))
    lListener.listen(16)
    threading.Thread(target=WatchStdin, daemon=True).start()
    lEnd = threading.Timer(120, lambda: os._exit(0))
    lEnd.daemon = True
    lEnd.start()
    print(lListener.getsockname()[1], flush=True)
    while True:
        lConnection, _ = lListener.accept()
        threading.Thread(target=Serve, args=(lContext, lConnection), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
