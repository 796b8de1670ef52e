#!/usr/bin/python3
"""SMTP server for the tests: receives mails on 127.0.0.1 and writes each one
to a folder as NNN.eml (the bytes as received) with NNN.json beside it
(envelope sender, receivers, login used, and on the monotonic clock in
nanoseconds when the DATA command arrived and when the whole mail had come).

Modes: --tls implicit|starttls|starttls-refused|plain, --auth on|off|refuse.
  starttls-refused  STARTTLS offered, then answered 454 (TLS never starts)
  on      AUTH offered; only --user/--password are accepted
  off     AUTH never offered
  refuse  AUTH offered; every login is refused
--rcpt-delay SECONDS: wait that long before answering each RCPT TO (a slow server).
--smtputf8: offer SMTPUTF8; without it a non-ASCII command is answered
  "500 Error: strict ASCII mode".
--refuse ADDRESS (repeatable): RCPT TO for that address is answered
  "550 5.1.1 <ADDRESS>: Recipient address rejected: no such user".

Prints "PORT <n>" on standard output once it listens, then serves until its
standard input is closed, it is terminated, or --max-seconds have passed.
Run it with /usr/bin/python3 (Debian's aiosmtpd)."""

import argparse
import asyncio
import json
import logging
import os
import socket
import ssl
import sys
import threading
import time

from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword, syntax


class Sink:
    def __init__(self, folder, rcpt_delay=0.0, refused=()):
        self.folder = folder
        self.count = 0
        self.rcpt_delay = rcpt_delay
        self.refused = set(a.lower() for a in refused)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.rcpt_delay > 0:
            await asyncio.sleep(self.rcpt_delay)
        if address.lower() in self.refused:
            return "550 5.1.1 <%s>: Recipient address rejected: no such user" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        data_end_ns = time.monotonic_ns()
        self.count += 1
        stem = os.path.join(self.folder, "%03d" % self.count)
        login = None
        if isinstance(session.auth_data, LoginPassword):
            login = session.auth_data.login.decode("utf-8", "replace")
        meta = {
            "mail_from": envelope.mail_from,
            "mail_options": envelope.mail_options,
            "rcpt_tos": envelope.rcpt_tos,
            "authenticated": bool(session.authenticated),
            "login": login,
            "tls": session.ssl is not None,
            # The bench's clock (CLOCK_MONOTONIC): how long this server took to read the mail.
            "data_start_ns": server.data_start_ns,
            "data_end_ns": data_end_ns,
        }
        # Write the metadata last under a temporary name: a reader that sees
        # NNN.json finds NNN.eml complete.
        with open(stem + ".eml", "wb") as out:
            out.write(envelope.original_content or envelope.content)
        with open(stem + ".json.tmp", "w", encoding="utf-8") as out:
            json.dump(meta, out)
        os.replace(stem + ".json.tmp", stem + ".json")
        return "250 OK message accepted"


class SinkSMTP(SMTP):
    offer_auth = True
    refuse_starttls = False
    data_start_ns = 0  # when the last DATA command arrived

    # Same help text as aiosmtpd's own DATA, so HELP stays as it was.
    large_reads = False  # read DATA in chunks of 1 MiB, not line by line

    @syntax("DATA")
    async def smtp_DATA(self, arg):
        self.data_start_ns = time.monotonic_ns()
        if not self.large_reads:
            await super().smtp_DATA(arg)
            return
        await self.large_data(arg)

    async def large_data(self, arg):
        """DATA as a server written in C takes it: large reads up to the lone
        dot, then the dots of transparency removed (RFC 5321, 4.5.2)."""
        if await self.check_helo_needed() or await self.check_auth_needed("DATA"):
            return
        if not self.envelope.rcpt_tos:
            await self.push("503 Error: need RCPT command")
            return
        if arg:
            await self.push("501 Syntax: DATA")
            return
        await self.push("354 End data with <CR><LF>.<CR><LF>")
        received = bytearray()
        too_much = False
        while not (received == b".\r\n" or received.endswith(b"\r\n.\r\n")):
            chunk = await self._reader.read(1 << 20)
            if not chunk:
                return  # the client went away
            received += chunk
            if self.data_size_limit and len(received) > self.data_size_limit + 5:
                # Read to the end, keeping only what can still hold it.
                too_much = True
                del received[:-5]
        if too_much:
            await self.push("552 Error: Too much mail data")
            self._set_post_data_state()
            return
        content = bytes(received[:-3]).replace(b"\r\n..", b"\r\n.")
        if content.startswith(b".."):
            content = content[1:]
        if self.data_size_limit and len(content) > self.data_size_limit:
            await self.push("552 Error: Too much mail data")
            self._set_post_data_state()
            return
        self.envelope.content = self.envelope.original_content = content
        status = await self._call_handler_hook("DATA")
        await self.push("250 OK" if status is MISSING else status)
        self._set_post_data_state()

    def connection_made(self, transport):
        sock = transport.get_extra_info("socket")
        if sock is not None:
            # Without it every small reply waits for the client's delayed ACK.
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        super().connection_made(transport)

    async def smtp_STARTTLS(self, arg):
        if self.refuse_starttls:
            await self.push("454 4.7.0 TLS not available")
            return
        await super().smtp_STARTTLS(arg)

    async def push(self, status):
        if not self.offer_auth and status.startswith("250-AUTH"):
            return
        await super().push(status)


def make_authenticator(mode, user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = False
        if mode == "on" and isinstance(auth_data, LoginPassword):
            ok = (auth_data.login.decode("utf-8", "replace") == user
                  and auth_data.password.decode("utf-8", "replace") == password)
        # handled=False lets aiosmtpd answer 235 or 535 itself.
        return AuthResult(success=ok, handled=False, auth_data=auth_data)
    return authenticate


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--tls", choices=["implicit", "starttls", "starttls-refused", "plain"],
                        default="plain")
    parser.add_argument("--auth", choices=["on", "off", "refuse"], default="off")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--max-seconds", type=float, default=300)
    parser.add_argument("--rcpt-delay", type=float, default=0.0)
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--smtputf8", action="store_true")
    parser.add_argument("--refuse", action="append", default=[])
    # aiosmtpd's own limit (32 MiB) refuses the report of a very large grid.
    parser.add_argument("--max-size", type=int, default=0)
    # DATA in large reads, as a production server takes it (the bench's mail reading).
    parser.add_argument("--large-reads", action="store_true")
    args = parser.parse_args()
    # Refused handshakes are part of the tests; their tracebacks are noise.
    logging.getLogger("mail.log").setLevel(logging.DEBUG if args.verbose else logging.CRITICAL)

    context = None
    if args.tls != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    handler = Sink(args.folder, args.rcpt_delay, args.refuse)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def factory():
        smtp = SinkSMTP(
            handler,
            hostname="sink.localhost",
            tls_context=context if args.tls.startswith("starttls") else None,
            require_starttls=args.tls == "starttls",
            authenticator=make_authenticator(args.auth, args.user, args.password),
            # Over implicit TLS aiosmtpd does not see the TLS layer; the tests
            # never send credentials in clear to anything but loopback.
            auth_require_tls=False,
            enable_SMTPUTF8=args.smtputf8,
            loop=loop,
            **({"data_size_limit": args.max_size} if args.max_size > 0 else {}),
        )
        smtp.offer_auth = args.auth != "off"
        smtp.refuse_starttls = args.tls == "starttls-refused"
        smtp.large_reads = args.large_reads
        return smtp

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    server = loop.run_until_complete(loop.create_server(
        factory, sock=listener, ssl=context if args.tls == "implicit" else None))

    def stop():
        loop.call_soon_threadsafe(loop.stop)

    def watch_stdin():
        sys.stdin.buffer.read()  # returns when the test closes the pipe or dies
        stop()

    threading.Thread(target=watch_stdin, daemon=True).start()
    loop.call_later(args.max_seconds, loop.stop)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    main()
