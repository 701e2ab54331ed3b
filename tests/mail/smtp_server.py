"""SMTP server for the mail tests: aiosmtpd on 127.0.0.1, in one of three TLS modes, at a port of the system's
choosing, written to --port-file once the server answers.

The letter numbered --refuse-letter (counted from 1, refused ones included) is refused with 554.
Every accepted letter is checked here, on the server side: each attachment is compared byte for byte
with the file of the same name in --expect-dir, and a summary goes to --out-dir as <n>.json (the raw
letter beside it as <n>.eml). Runs until it receives SIGTERM.
"""

import argparse
import asyncio
import email
import email.policy
import hashlib
import json
import os
import signal
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--mode", choices=["plain", "starttls", "tls"], required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--refuse", default="")
    parser.add_argument("--refuse-letter", type=int, default=0)
    parser.add_argument("--expect-dir", required=True)
    parser.add_argument("--out-dir", required=True)
    return parser.parse_args()


class Handler:
    def __init__(self, args):
        self.args = args
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address == self.args.refuse:
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        if self.count == self.args.refuse_letter:
            return "554 5.7.1 Message refused"
        raw = envelope.original_content or envelope.content
        message = email.message_from_bytes(raw, policy=email.policy.default)
        attachments = {}
        match = True
        for part in message.iter_attachments():
            name = part.get_filename()
            data = part.get_payload(decode=True) or b""
            attachments[name] = hashlib.sha256(data).hexdigest()
            expected_path = os.path.join(self.args.expect_dir, os.path.basename(name or ""))
            try:
                with open(expected_path, "rb") as f:
                    if f.read() != data:
                        match = False
            except OSError:
                match = False
        body = message.get_body(preferencelist=("plain",))
        summary = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "subject": str(message["subject"] or ""),
            "from": str(message["from"] or ""),
            "to": str(message["to"] or ""),
            "x_mailer": str(message["x-mailer"] or ""),
            "body": body.get_content() if body is not None else "",
            "attachments": attachments,
            "match": match,
            "auth": session.authenticated,
        }
        base = os.path.join(self.args.out_dir, str(self.count))
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        with open(base + ".json.tmp", "w", encoding="utf-8") as f:
            json.dump(summary, f, ensure_ascii=False)
        os.rename(base + ".json.tmp", base + ".json")
        return "250 Message accepted for delivery"


class OwnSocketController(Controller):
    """Serves on a socket bound before the server starts, so the port is the one the system gave it."""

    def __init__(self, handler, sock, **kwargs):
        self.sock = sock
        super().__init__(handler, hostname="127.0.0.1", port=sock.getsockname()[1], **kwargs)

    def _create_server(self):
        return self.loop.create_server(self._factory_invoker, sock=self.sock, ssl=self.ssl_context)


def tell_port(path, port):
    """Writes the port whole before the test can see the file."""
    with open(path + ".tmp", "w", encoding="ascii") as f:
        f.write("%d\n" % port)
    os.replace(path + ".tmp", path)


def main():
    args = parse_args()

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (auth_data.login.decode() == args.user and auth_data.password.decode() == args.password)
        # handled=False lets the server answer the refusal itself (535).
        return AuthResult(success=ok, handled=False)

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)
    options = dict(sock=sock, authenticator=authenticator)
    if args.mode == "plain":
        controller = OwnSocketController(Handler(args), auth_require_tls=False, **options)
    elif args.mode == "starttls":
        controller = OwnSocketController(Handler(args), tls_context=context, require_starttls=True,
                                         auth_require_tls=True, **options)
    else:
        controller = OwnSocketController(Handler(args), ssl_context=context, auth_require_tls=False, **options)
    controller.start()
    tell_port(args.port_file, sock.getsockname()[1])

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    while not stop.wait(0.2):
        pass
    controller.stop()
    sys.exit(0)


if __name__ == "__main__":
    main()
