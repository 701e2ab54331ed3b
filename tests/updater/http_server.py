"""HTTP or HTTPS server for the updater tests on 127.0.0.1 (Python's http.server, HTTP/1.1), at a port of the
system's choosing, written to --port-file once the server listens.

Serves the files of --dir with a length header, and besides:
  /chunked/<name>   the file in chunked transfer coding (no length header)
  /slow/<name>      the file with its length, one small piece every 100 ms
  /dribble/<name>   the file with its length, one byte every half second, for a minute at most, so that a
                    client without a deadline fails too, only later
  /redirect?to=URL  302 to URL
  /endless/<n>/<name>  a body that does not end (chunked, no length), cut off after n bytes so that a client
                    without a bound on it stops too
A request in proxy form ("GET http://host/path") is answered as the same request for /path, so the server
also stands in for an HTTP proxy.
Anything missing is a 404 with an HTML body. Runs until it receives SIGTERM.
"""

import argparse
import http.server
import os
import signal
import ssl
import sys
import threading
import time
import urllib.parse


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    return parser.parse_args()


ARGS = parse_args()


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=ARGS.dir, **kwargs)

    def log_message(self, format, *args):
        sys.stderr.write("%s\n" % (format % args))

    def read_named(self, prefix):
        name = os.path.basename(urllib.parse.unquote(self.path[len(prefix):]))
        try:
            with open(os.path.join(ARGS.dir, name), "rb") as f:
                return f.read()
        except OSError:
            return None

    def do_GET(self):
        if self.path.startswith("http://"):
            parts = urllib.parse.urlsplit(self.path)
            self.path = parts.path + ("?" + parts.query if parts.query else "")
            self.log_message("proxied %s", parts.netloc)
        if self.path.startswith("/redirect?"):
            target = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)["to"][0]
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path.startswith("/chunked/"):
            data = self.read_named("/chunked/")
            if data is None:
                return self.send_error(404)
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(0, len(data), 1000):
                piece = data[i:i + 1000]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
            return
        if self.path.startswith("/endless/"):
            stop = int(self.path.split("/")[2])
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            piece = b"<update>" + b"x" * (65536 - 8)
            sent = 0
            try:
                while sent < stop:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    sent += len(piece)
                self.wfile.flush()
            except OSError:
                pass  # the client went away
            self.close_connection = True
            return
        if self.path.startswith("/dribble/"):
            # One byte every half second (2 B/s), for a minute at most.
            if self.send_paced("/dribble/", 1, 0.5, 120):
                self.close_connection = True
            return
        if self.path.startswith("/slow/"):
            self.send_paced("/slow/", 100, 0.1)
            return
        super().do_GET()

    def send_paced(self, prefix, piece, pause, limit=None):
        """Sends the named file with its full length announced, `piece` bytes every `pause` seconds, up to
        `limit` bytes; False (a 404 sent) when there is no such file."""
        data = self.read_named(prefix)
        if data is None:
            self.send_error(404)
            return False
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        body = data if limit is None else data[:limit]
        try:
            for i in range(0, len(body), piece):
                self.wfile.write(body[i:i + piece])
                self.wfile.flush()
                time.sleep(pause)
        except OSError:
            pass  # the client went away
        return True


def tell_port(path, port):
    """Writes the port whole before the test can see the file."""
    with open(path + ".tmp", "w", encoding="ascii") as f:
        f.write("%d\n" % port)
    os.replace(path + ".tmp", path)


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if ARGS.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(ARGS.cert, ARGS.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    tell_port(ARGS.port_file, server.server_address[1])
    server.serve_forever()
    sys.exit(0)


if __name__ == "__main__":
    main()
