"""A scripted POP3 server for the tests that need a server to misbehave: plain TCP on 127.0.0.1, at a port of
the system's choosing, written to --port-file once the server listens.

Serves the files of --mail-dir (one letter each, in name order) to any user and password, one session at a
time. Deletions take effect at QUIT only (RFC 1939), by removing the files. LIST gives each letter's size as
sent (CR LF line ends), or --list-size N for every letter; --list-size-of NAME:SIZE gives the letters of
that file name (a shell pattern) that size, or none when SIZE is "-". --pad-of NAME:BYTES makes the letters of
that name BYTES longer, in body lines at their end, as STAT, LIST and RETR give them. UIDL gives each letter
its file name as its unique id, unless --no-uidl makes the server refuse it as a server without ids does,
--same-uidl makes it give every letter the same id, or --number-uidl makes it give "m" and the letter's
number, as servers that reuse ids do. --no-top refuses TOP, as a server without it does.
--bad-list KIND and --bad-uidl KIND spoil that answer: "err" refuses it, "lines" adds 100,001 short lines, "bytes" 300 lines of
60,000 bytes, "long-line" one line of 70,000 bytes, "status" answers with a line that is no status, "stall"
sends the first line and then nothing until the client goes, "slow" sends the listing and then short lines
without end, 20 bytes a second.
--drop-after-dele N ends the first session that gets that far without a word right after its N-th DELE was
answered, before QUIT, as a lost connection would. --lose-quit-answer carries out the deletions at QUIT and
ends the session without answering. --endless-body RATE makes RETR send the letter without its end and then
body lines without end, RATE bytes a second, after --endless-burst N bytes of them at once; --body-rate RATE
makes RETR send the letter, end and all, RATE bytes a second. --dribble TEXT
makes the server answer every connection with TEXT sent one byte a second, over and over, and nothing else.
--late-answers SECONDS makes it answer LIST, UIDL, TOP and RETR only after SECONDS of silence each, as a peer
that trickles its answers, each in time for the client's read time-out.
--tls-cert FILE and --tls-key FILE make it speak TLS from the connect; --raw-rate RATE then sends what goes to
the client, encrypted, RATE bytes a second, so a TLS record comes piece by piece as over a slow link.
--add-each-login FILE copies FILE into --mail-dir as "added-N.eml" at every login, as a server that receives
one more letter in every session. --mark-read writes "Status: RO", "X-Status", "X-Keywords" and "X-UID" lines
into a letter's header block once RETR sent it, as servers that keep mail in mbox files do.
Runs until it receives SIGTERM.
"""

import argparse
import fnmatch
import os
import shutil
import signal
import socket
import ssl
import sys
import threading
import time


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--mail-dir")
    parser.add_argument("--drop-after-dele", type=int, default=0)
    parser.add_argument("--dribble")
    parser.add_argument("--no-uidl", action="store_true")
    parser.add_argument("--same-uidl", action="store_true")
    parser.add_argument("--number-uidl", action="store_true")
    parser.add_argument("--no-top", action="store_true")
    parser.add_argument("--list-size", type=int)
    parser.add_argument("--list-size-of", action="append", default=[])
    parser.add_argument("--pad-of", action="append", default=[])
    parser.add_argument("--add-each-login")
    parser.add_argument("--mark-read", action="store_true")
    parser.add_argument("--bad-list")
    parser.add_argument("--bad-uidl")
    parser.add_argument("--lose-quit-answer", action="store_true")
    parser.add_argument("--endless-body", type=int, default=0)
    parser.add_argument("--endless-burst", type=int, default=0)
    parser.add_argument("--body-rate", type=int, default=0)
    parser.add_argument("--late-answers", type=float, default=0)
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--raw-rate", type=int, default=0)
    return parser.parse_args()


def dribble(conn, text):
    data = text.encode("latin-1")
    i = 0
    while True:
        conn.sendall(data[i % len(data):i % len(data) + 1])
        i += 1
        time.sleep(1)


def letters(mail_dir):
    return [os.path.join(mail_dir, n) for n in sorted(os.listdir(mail_dir))]


def as_sent(data):
    lines = data.replace(b"\r\n", b"\n").split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return b"".join(l + b"\r\n" for l in lines)


def multiline(conn, data, end=True, rate=0):
    lines = as_sent(data).split(b"\r\n")[:-1]
    out = b"".join((b"." + l if l.startswith(b".") else l) + b"\r\n" for l in lines)
    out += b".\r\n" if end else b""
    if rate:
        paced(conn, out, rate)
    else:
        conn.sendall(out)


# Keeps to the rate on average however late the sleeps wake.
def paced(conn, data, rate):
    start = time.monotonic()
    for at in range(0, len(data), 256):
        time.sleep(max(0.0, start + at / rate - time.monotonic()))
        conn.sendall(data[at:at + 256])


def endless(conn, rate, burst):
    line = b"x" * 18 + b"\r\n"
    conn.sendall(line * (burst // len(line)))
    while True:
        conn.sendall(line)
        time.sleep(len(line) / rate)


# The session's end of a socket pair whose other end is relayed to the client, over TLS, and the thread that
# relays to the client; what goes to the client keeps to --raw-rate without saving up while nothing is sent. A
# late wake-up is made good from what waits to go, so the rate holds on average however loaded the machine.
def secured(conn, args):
    inner, outer = socket.socketpair()

    def pump(source, target, rate):
        try:
            due = time.monotonic()
            while True:
                asked = time.monotonic()
                data = source.recv(256 if rate else 65536)
                if not data:
                    break
                if rate:
                    now = time.monotonic()
                    if now - asked > 0.05:
                        due = max(due, now)
                    time.sleep(max(0.0, due - now))
                    due += len(data) / rate
                target.sendall(data)
        except OSError:
            pass
        # Not close: the other direction's thread may still wait on the socket, and a close would not wake it.
        try:
            target.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    down = threading.Thread(target=pump, args=(outer, conn, args.raw_rate), daemon=True)
    down.start()
    threading.Thread(target=pump, args=(conn, outer, 0), daemon=True).start()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.tls_cert, args.tls_key)
    return context.wrap_socket(inner, server_side=True), down


# The value a NAME:VALUE option list gives the letter of file f, by the first pattern its name matches.
def given_for(items, f):
    for item in items:
        pattern, value = item.rsplit(":", 1)
        if fnmatch.fnmatch(os.path.basename(f), pattern):
            return value
    return None


def padding(args, f):
    return int(given_for(args.pad_of, f) or 0)


# Lines of 1000 bytes as sent, their line ends with them.
def send_padding(conn, size):
    line = b"p" * 998 + b"\r\n"
    block = line * 1024
    while size >= len(block):
        conn.sendall(block)
        size -= len(block)
    conn.sendall(line * (size // len(line)))


def mark_read(f, number):
    with open(f, "rb") as letter:
        data = letter.read()
    end = b"\r\n" if b"\r\n" in data else b"\n"
    head, blank, body = data.partition(end + end)
    marks = [b"Status: RO", b"X-Status: ", b"X-Keywords: ", b"X-UID: %d" % number]
    if b"\nStatus: RO" not in head:
        with open(f, "wb") as letter:
            letter.write(head + b"".join(end + m for m in marks) + blank + body)


# A listing spoilt as --bad-list / --bad-uidl ask; false when the session cannot go on.
def spoilt_listing(conn, kind, listing):
    if kind == "err":
        conn.sendall(b"-ERR not offered\r\n")
        return True
    if kind == "status":
        conn.sendall(b"listing follows\r\n" + listing + b".\r\n")
        return True
    conn.sendall(b"+OK\r\n")
    if kind == "stall":
        conn.sendall(listing.split(b"\r\n")[0] + b"\r\n")
        while conn.recv(4096):
            pass
        return False
    if kind == "slow":
        conn.sendall(listing)
        while True:
            conn.sendall(b"1 x\r\n")
            time.sleep(5 / 20)
    extra = {"lines": b"1 x\r\n" * 100001,
             "bytes": (b"1 " + b"y" * 60000 + b"\r\n") * 300,
             "long-line": b"1 " + b"z" * 70000 + b"\r\n"}[kind]
    conn.sendall(listing + extra + b".\r\n")
    return True


def session(conn, args, drop_after, logins):
    files = letters(args.mail_dir)
    deleted = set()
    deles = 0
    reader = conn.makefile("rb")
    conn.sendall(b"+OK scripted server ready\r\n")
    for raw in reader:
        words = raw.strip().split(b" ")
        command = words[0].upper()
        if command == b"PASS" and args.add_each_login:
            logins[0] += 1
            shutil.copyfile(args.add_each_login, os.path.join(args.mail_dir, "added-%03d.eml" % logins[0]))
            files = letters(args.mail_dir)
        if command in (b"LIST", b"UIDL", b"TOP", b"RETR"):
            time.sleep(args.late_answers)
        if command in (b"USER", b"PASS", b"NOOP", b"RSET"):
            conn.sendall(b"+OK\r\n")
        elif command == b"STAT":
            live = [f for i, f in enumerate(files) if i not in deleted]
            size = sum(os.path.getsize(f) + padding(args, f) for f in live)
            conn.sendall(b"+OK %d %d\r\n" % (len(files), size))
        elif command == b"LIST":
            def size_line(i, f):
                given = given_for(args.list_size_of, f)
                if given == "-":
                    return b""
                size = int(given or 0) or args.list_size or len(as_sent(open(f, "rb").read())) + padding(args, f)
                return b"%d %d\r\n" % (i + 1, size)
            listing = b"".join(size_line(i, f) for i, f in enumerate(files) if i not in deleted)
            if args.bad_list:
                if not spoilt_listing(conn, args.bad_list, listing):
                    return False
                continue
            conn.sendall(b"+OK\r\n" + listing + b".\r\n")
        elif command == b"UIDL" and not args.no_uidl:
            def uid(i, f):
                if args.same_uidl:
                    return b"same"
                return b"m%d" % (i + 1) if args.number_uidl else os.path.basename(f).encode()
            listing = b"".join(b"%d %s\r\n" % (i + 1, uid(i, f)) for i, f in enumerate(files) if i not in deleted)
            if args.bad_uidl:
                if not spoilt_listing(conn, args.bad_uidl, listing):
                    return False
                continue
            conn.sendall(b"+OK\r\n" + listing + b".\r\n")
        elif command == b"TOP" and args.no_top:
            conn.sendall(b"-ERR not offered\r\n")
        elif command in (b"TOP", b"RETR"):
            n = int(words[1]) - 1
            if n < 0 or n >= len(files) or n in deleted:
                conn.sendall(b"-ERR no such message\r\n")
                continue
            with open(files[n], "rb") as f:
                data = f.read()
            if command == b"TOP":
                data = data.replace(b"\r\n", b"\n").split(b"\n\n", 1)[0] + b"\n\n"
            conn.sendall(b"+OK\r\n")
            if command == b"RETR" and args.endless_body:
                multiline(conn, data, end=False)
                endless(conn, args.endless_body, args.endless_burst)
            if command == b"RETR" and padding(args, files[n]):
                multiline(conn, data, end=False)
                send_padding(conn, padding(args, files[n]))
                conn.sendall(b".\r\n")
            else:
                multiline(conn, data, rate=args.body_rate if command == b"RETR" else 0)
            if command == b"RETR" and args.mark_read:
                mark_read(files[n], n + 1)
        elif command == b"DELE":
            deleted.add(int(words[1]) - 1)
            conn.sendall(b"+OK deleted\r\n")
            deles += 1
            if drop_after and deles >= drop_after:
                return True
        elif command == b"QUIT":
            for i in deleted:
                os.remove(files[i])
            if not args.lose_quit_answer:
                conn.sendall(b"+OK bye\r\n")
            return False
        else:
            conn.sendall(b"-ERR unknown command\r\n")
    return False


def tell_port(path, port):
    """Writes the port whole before the test can see the file."""
    with open(path + ".tmp", "w", encoding="ascii") as f:
        f.write("%d\n" % port)
    os.replace(path + ".tmp", path)


def main():
    args = parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    tell_port(args.port_file, server.getsockname()[1])
    drop_after = args.drop_after_dele
    logins = [0]
    while True:
        conn, _ = server.accept()
        try:
            if args.dribble is not None:
                dribble(conn, args.dribble)
            elif args.tls_cert:
                channel, down = secured(conn, args)
                with channel:
                    if session(channel, args, drop_after, logins):
                        drop_after = 0
                # What the session sent last is still on its way.
                down.join(60)
            else:
                if session(conn, args, drop_after, logins):
                    drop_after = 0
        except (OSError, ValueError, IndexError):
            pass
        finally:
            conn.close()


if __name__ == "__main__":
    main()
