"""Servers on 127.0.0.1 for the download tests, each on an ephemeral port and
started by the test that needs it.

- `Nginx`: the real thing for ordinary HTTP and HTTPS: files with range
  support, a folder without it, fixed status answers; its access log records
  the Range header of every request.
- `FaultServer`: a small HTTP server (standard library only) for what nginx
  cannot be made to do: a reset in the middle of a body, 206 without a length,
  200 to a resume, an answer that never comes, a body that stops, a body that
  trickles in, redirect chains and loops, a body without end, basic
  authentication, a redirect to another host that asks for a login.
- `ProxyServer`: an HTTP proxy that demands proxy authentication (407) and
  then serves made-up content for any absolute URL, so no request ever leaves
  the machine.
- `FtpServer`: pyftpdlib with an account and a file that the server cuts short.

Every body is `payload(size, seed)`, so a test can compare byte for byte.
"""
from __future__ import annotations

import base64
import contextlib
import hashlib
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time
import warnings
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qs, urlsplit


def payload(size: int, seed: int = 0) -> bytes:
    """Deterministic, incompressible-looking bytes."""
    out = bytearray()
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(struct.pack("<II", seed, counter)).digest()
        counter += 1
    return bytes(out[:size])


def free_port() -> int:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _wait_port(port: int, timeout: float = 10.0) -> bool:
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


# --- nginx --------------------------------------------------------------------

# Fixed answers that nginx gives at /status/<code>.
STATUS_CODES = (204, 304, 400, 403, 404, 410, 500, 503)


class Nginx:
    """nginx in the foreground with a config in its own temporary folder.

    Files go into `root` (served at /) and `root/norange` (served without
    range support at /norange/). /status/<code> answers that status code.
    Each entry of `identities` (name: (certificate, key)) serves the same
    content over HTTPS on a port of its own, for the host name localhost.
    """

    def __init__(self, identities: dict[str, tuple[Path, Path]] | None = None):
        self.dir = Path(tempfile.mkdtemp(prefix="nginx-"))
        self.dir.chmod(0o755)  # nginx's worker may run as another user
        self.root = self.dir / "www"
        (self.root / "norange").mkdir(parents=True)
        self.identities = identities or {}
        self.port = 0
        self.https_ports: dict[str, int] = {}
        self.proc: subprocess.Popen | None = None

    def _config(self) -> str:
        statuses = "\n".join(f"        location = /status/{code} {{ return {code}; }}" for code in STATUS_CODES)
        tls = ""
        for name, (cert, key) in self.identities.items():
            tls += f"""
    server {{
        listen 127.0.0.1:{self.https_ports[name]} ssl;
        server_name localhost;
        access_log {self.dir}/access.log ranges;
        ssl_certificate {cert};
        ssl_certificate_key {key};
        root {self.root};
    }}"""
        return f"""
worker_processes 1;
error_log {self.dir}/error.log;
pid {self.dir}/nginx.pid;
events {{ worker_connections 64; }}
http {{
    access_log off;
    client_body_temp_path {self.dir}/tmp;
    proxy_temp_path {self.dir}/tmp;
    fastcgi_temp_path {self.dir}/tmp;
    uwsgi_temp_path {self.dir}/tmp;
    scgi_temp_path {self.dir}/tmp;
    log_format ranges '$request_method $uri status=$status range="$http_range" sent=$body_bytes_sent';
    types {{ application/octet-stream bin exe msi; }}
    default_type application/octet-stream;
    sendfile on;
    server {{
        listen 127.0.0.1:{self.port};
        access_log {self.dir}/access.log ranges;
        root {self.root};
        location /norange/ {{ max_ranges 0; }}
{statuses}
    }}{tls}
}}
"""

    def start(self) -> "Nginx":
        (self.dir / "tmp").mkdir(exist_ok=True)
        for _ in range(5):
            self.port = free_port()
            self.https_ports = {name: free_port() for name in self.identities}
            (self.dir / "nginx.conf").write_text(self._config())
            err = open(self.dir / "stderr.txt", "wb")
            self.proc = subprocess.Popen(
                ["nginx", "-p", str(self.dir), "-c", str(self.dir / "nginx.conf"), "-g", "daemon off;"],
                stdin=subprocess.DEVNULL, stdout=err, stderr=err)
            if _wait_port(self.port, 5) and all(_wait_port(p, 5) for p in self.https_ports.values()):
                return self
            self.stop()
        raise RuntimeError("nginx did not start: " + (self.dir / "stderr.txt").read_text(errors="replace"))

    def stop(self) -> None:
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def close(self) -> None:
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def add(self, relative: str, data: bytes) -> Path:
        path = self.root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        return path

    def url(self, path: str) -> str:
        return f"http://127.0.0.1:{self.port}/{path.lstrip('/')}"

    def https_url(self, path: str, identity: str) -> str:
        return f"https://localhost:{self.https_ports[identity]}/{path.lstrip('/')}"

    def log(self) -> list[str]:
        """The access log lines so far ("GET /uri status=206 range=\"bytes=N-\" sent=M")."""
        path = self.dir / "access.log"
        for _ in range(20):  # nginx writes the line right after the response
            if path.exists():
                break
            time.sleep(0.05)
        return path.read_text().splitlines() if path.exists() else []


# --- the fault-injecting HTTP server ----------------------------------------------

RANGE = re.compile(r"bytes=(\d+)-$")

# A body "without end" is cut here, so that a client without a bound cannot
# fill the disk of the machine that runs the tests.
ENDLESS_CAP = 64 << 20


class _Request:
    def __init__(self, method: str, path: str, headers: dict[str, str]):
        self.method, self.path, self.headers = method, path, headers

    @property
    def range(self) -> str | None:
        return self.headers.get("range")

    def __repr__(self) -> str:
        return f"{self.method} {self.path} range={self.range!r}"


class _FaultHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server: "_Server"

    def log_message(self, *args):  # quiet
        pass

    def _record(self) -> tuple[str, dict, dict[str, str]]:
        headers = {k.lower(): v for k, v in self.headers.items()}
        self.server.owner._record(_Request(self.command, self.path, headers))
        parts = urlsplit(self.path)
        query = {k: v[-1] for k, v in parse_qs(parts.query).items()}
        return parts.path, query, headers

    def _head(self, status: int, length: int | None, extra: dict[str, str] | None = None) -> None:
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if length is not None:
            self.send_header("Content-Length", str(length))
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()

    def _reset(self) -> None:
        """Ends the connection with a TCP reset instead of a clean close."""
        self.wfile.flush()
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()
        self.close_connection = True

    def _hold(self) -> None:
        """Sends nothing more until the client goes away or the server closes."""
        self.wfile.flush()
        self.connection.settimeout(0.2)
        while not self.server.owner._closing.is_set():
            try:
                if self.connection.recv(4096) == b"":
                    break
            except socket.timeout:
                continue
            except OSError:
                break
        self.close_connection = True

    def _endless(self, name: str) -> None:
        """A 200 answer without a length whose body never ends (up to
        ENDLESS_CAP); the bytes that went out are recorded under name."""
        self._head(200, None)
        self.wfile.flush()
        self.connection.settimeout(0.2)
        block = payload(65536, 99)
        sent = 0
        owner = self.server.owner
        while sent < ENDLESS_CAP and not owner._closing.is_set():
            try:
                sent += self.connection.send(block[:ENDLESS_CAP - sent])
            except socket.timeout:
                continue
            except OSError:
                break
        owner.sent[name] = sent
        self.close_connection = True

    def _serve(self, body: bytes, headers: dict[str, str], resume_mode: str = "206",
               length: bool = True) -> None:
        m = RANGE.match(headers.get("range", ""))
        if m and resume_mode == "206":
            start = int(m.group(1))
            rest = body[start:]
            self._head(206, len(rest) if length else None,
                       {"Content-Range": f"bytes {start}-{len(body) - 1}/{len(body)}"})
            self.wfile.write(rest)
        else:
            self._head(200, len(body) if length else None)
            self.wfile.write(body)

    def do_GET(self):
        path, q, headers = self._record()
        owner = self.server.owner
        name = path.rsplit("/", 1)[-1]
        body = owner.files.get(name) or payload(int(q.get("size", "1000")), int(q.get("seed", "0")))
        size = len(body)
        if path.startswith("/file/"):
            # ?resume=200: a Range line is ignored and the whole body sent.
            self._serve(body, headers, q.get("resume", "206"))
        elif path.startswith("/reset/"):
            # The first request gets part of the body, then a reset; a resume
            # request gets 206 (or 200 with ?resume=200).
            cut = int(q.get("cut", str(size // 2)))
            if "range" in headers:
                self._serve(body, headers, q.get("resume", "206"))
            else:
                self._head(200, size)
                self.wfile.write(body[:cut])
                # A reset discards what the client has not read yet: give it
                # the time to read what was sent, so the reset comes mid-body.
                self.wfile.flush()
                time.sleep(0.5)
                self._reset()
        elif path.startswith("/liar/"):
            # Announces the whole rest every time; sends `step` bytes of it
            # the first time and nothing after, then ends cleanly.
            m = RANGE.match(headers.get("range", ""))
            start = int(m.group(1)) if m else 0
            self._head(206 if m else 200, size - start)
            if not m:
                self.wfile.write(body[:int(q.get("step", "1000"))])
            self.close_connection = True
        elif path.startswith("/nolength/"):
            # No Content-Length at all; the end of the data is the close.
            self._serve(body, headers, length=False)
        elif path.startswith("/hang"):
            # The answer never comes, not even its status line.
            self._hold()
        elif path.startswith("/stall/"):
            # The whole length is announced; `sent` bytes come, then nothing.
            self._head(200, size)
            self.wfile.write(body[:int(q.get("sent", "100"))])
            self._hold()
        elif path.startswith("/trickle/"):
            # The whole length is announced; the body follows in writes of
            # `chunk` bytes, each after a pause of `pause` ms, so that a
            # client finds part of a block there, or nothing yet.
            chunk, pause = int(q.get("chunk", "1000")), float(q.get("pause", "1")) / 1000
            self._head(200, size)
            for start in range(0, size, chunk):
                self.wfile.write(body[start:start + chunk])
                self.wfile.flush()
                time.sleep(pause)
        elif path.startswith("/redirect/"):
            # `hops` redirects, each to the absolute URL of the next, before
            # the body.
            hops = int(q.get("hops", "0"))
            if hops > 0:
                rest = "&".join(f"{k}={v}" for k, v in q.items() if k != "hops")
                location = owner.url(f"{path}?hops={hops - 1}&{rest}")
                self._head(302, 0, {"Location": location})
            else:
                self._serve(body, headers)
        elif path.startswith("/loop/"):
            # Redirects to itself (a relative Location) for ever.
            self._head(302, 0, {"Location": f"{path}?n={int(q.get('n', '0')) + 1}"})
        elif path.startswith("/endless/"):
            self._endless(name)
        elif path.startswith("/handoff/"):
            # Hands the request over to another host (localhost, this very
            # server), where /auth/ asks for the login.
            rest = "&".join(f"{k}={v}" for k, v in q.items())
            self._head(302, 0, {"Location": f"http://localhost:{owner.port}/auth/{name}?{rest}"})
        elif path.startswith("/auth/"):
            # The login is the one registered for the path's name, else the
            # one the query names.
            user, password = owner.logins.get(name,
                                              (q.get("user", "alice"), q.get("password", "secret")))
            expected = "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()
            if headers.get("authorization") == expected:
                self._serve(body, headers)
            else:
                realm = q.get("realm", "Test Realm")
                text = b"login required"
                self._head(401, len(text), {"WWW-Authenticate": f'Basic realm="{realm}"'})
                self.wfile.write(text)
        else:
            self._head(404, 0)


class _ProxyHandler(_FaultHandler):
    def do_GET(self):
        path, q, headers = self._record()
        owner = self.server.owner
        expected = "Basic " + base64.b64encode(f"{owner.user}:{owner.password}".encode()).decode()
        if headers.get("proxy-authorization") != expected:
            text = b"proxy login required"
            self._head(407, len(text), {"Proxy-Authenticate": f'Basic realm="{owner.realm}"'})
            self.wfile.write(text)
            return
        size = int(q.get("size", "1000"))
        self._serve(payload(size, int(q.get("seed", "0"))), headers)


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    owner: "FaultServer"


class FaultServer:
    """The fault-injecting server; `requests` lists what it received."""

    handler = _FaultHandler

    def __init__(self):
        self.requests: list[_Request] = []
        self.logins: dict[str, tuple[str, str]] = {}  # /auth/<name>: (user, password)
        self.sent: dict[str, int] = {}  # /endless/<name>: the bytes that went out
        self.files: dict[str, bytes] = {}  # the body for a name, instead of payload()
        self._lock = threading.Lock()
        self._closing = threading.Event()  # ends every handler that holds its connection
        self.httpd = _Server(("127.0.0.1", 0), self.handler)
        self.httpd.owner = self
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def _record(self, request: _Request) -> None:
        with self._lock:
            self.requests.append(request)

    def start(self) -> "FaultServer":
        self.thread.start()
        return self

    def close(self) -> None:
        self._closing.set()
        self.httpd.shutdown()
        self.httpd.server_close()

    def url(self, path: str) -> str:
        return f"http://127.0.0.1:{self.port}/{path.lstrip('/')}"

    def add(self, name: str, data: bytes) -> None:
        """data becomes the body of every path ending in name."""
        self.files[name] = data

    def requests_for(self, name: str) -> list[_Request]:
        with self._lock:
            return [r for r in self.requests if name in r.path]


class ProxyServer(FaultServer):
    """A proxy demanding Basic proxy authentication with `user`/`password`."""

    handler = _ProxyHandler

    def __init__(self, user: str = "proxyuser", password: str = "proxypass", realm: str = "Proxy Realm"):
        super().__init__()
        self.user, self.password, self.realm = user, password, realm


@contextlib.contextmanager
def refused_port():
    """A port on which nothing listens, for as long as the block runs.

    The socket stays bound without listening: connections to it are refused,
    and no server another test starts meanwhile can be given the same port
    (a port only looked up and let go can be, and then answers 404)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        yield s.getsockname()[1]


# --- FTP ----------------------------------------------------------------------

class FtpServer:
    """pyftpdlib on 127.0.0.1 with the account `user`/`password` (home `root`).

    A file named in `cuts` is cut by the server after that many bytes while
    the listing still gives its whole size. `commands` lists the FTP commands
    received (REST would show a resume).
    """

    def __init__(self, user: str = "alice", password: str = "secret"):
        with warnings.catch_warnings():  # pyftpdlib imports modules that Python deprecates
            warnings.simplefilter("ignore", DeprecationWarning)
            from pyftpdlib.authorizers import DummyAuthorizer
            from pyftpdlib.filesystems import AbstractedFS
            from pyftpdlib.handlers import FTPHandler
            from pyftpdlib.servers import ThreadedFTPServer

        self.dir = Path(tempfile.mkdtemp(prefix="ftp-"))
        self.root = self.dir / "root"
        self.root.mkdir()
        self.user, self.password = user, password
        self.cuts: dict[str, int] = {}
        self.commands: list[str] = []
        owner = self

        class Truncated:
            def __init__(self, f, limit):
                self.f, self.left = f, limit
                self.name = f.name
                self.closed = False

            def read(self, n=-1):
                if self.left <= 0:
                    return b""
                data = self.f.read(self.left if n < 0 else min(n, self.left))
                self.left -= len(data)
                return data

            def close(self):
                self.closed = True
                self.f.close()

        class Fs(AbstractedFS):
            def open(self, filename, mode):
                f = super().open(filename, mode)
                cut = owner.cuts.get(os.path.basename(filename))
                if cut is not None and "r" in mode:
                    return Truncated(f, cut)
                return f

        class Handler(FTPHandler):
            abstracted_fs = Fs

            def pre_process_command(self, line, cmd, arg):
                owner.commands.append(cmd)
                return super().pre_process_command(line, cmd, arg)

        authorizer = DummyAuthorizer()
        authorizer.add_user(user, password, str(self.root), perm="elr")
        Handler.authorizer = authorizer
        Handler.passive_ports = None
        Handler.banner = "test ftp"
        Handler.auth_failed_timeout = 0
        import logging
        logging.getLogger("pyftpdlib").setLevel(logging.CRITICAL)
        self.server = ThreadedFTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.socket.getsockname()[1]
        self.thread = threading.Thread(target=self.server.serve_forever,
                                       kwargs={"timeout": 0.2, "blocking": True}, daemon=True)

    def start(self) -> "FtpServer":
        self.thread.start()
        return self

    def close(self) -> None:
        self.server.close_all()
        shutil.rmtree(self.dir, ignore_errors=True)

    def add(self, name: str, data: bytes) -> Path:
        path = self.root / name
        path.write_bytes(data)
        return path

    def url(self, name: str, login: bool = True) -> str:
        auth = f"{self.user}:{self.password}@" if login else ""
        return f"ftp://{auth}127.0.0.1:{self.port}/{name}"


# --- certificates -------------------------------------------------------------

def make_certificates(folder: Path) -> dict[str, Path]:
    """A test CA and a server certificate for localhost signed by it (PEM), the
    CA in DER for a prefix's trusted roots, and a self-signed certificate for
    localhost."""
    folder.mkdir(parents=True, exist_ok=True)
    ca_key, ca_pem, ca_der = folder / "ca.key", folder / "ca.pem", folder / "ca.der"
    key, csr, crt, ext = folder / "srv.key", folder / "srv.csr", folder / "srv.pem", folder / "srv.ext"

    def ossl(*args: str) -> None:
        subprocess.run(["openssl", *args], check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    ossl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(ca_key), "-out", str(ca_pem),
         "-days", "30", "-subj", "/CN=Setup Test CA",
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    ossl("x509", "-in", str(ca_pem), "-outform", "DER", "-out", str(ca_der))
    ossl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out", str(csr), "-subj", "/CN=localhost")
    ext.write_text("basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n")
    ossl("x509", "-req", "-in", str(csr), "-CA", str(ca_pem), "-CAkey", str(ca_key), "-CAcreateserial",
         "-out", str(crt), "-days", "30", "-extfile", str(ext))
    own_key, own = folder / "self.key", folder / "self.pem"
    ossl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(own_key), "-out", str(own), "-days", "30",
         "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost")
    return {"ca_der": ca_der, "ca_pem": ca_pem, "cert": crt, "key": key, "self_cert": own, "self_key": own_key}
