#!/usr/bin/python3
"""Publishing benchmark: siteward beside lftp, sitecopy and curl.

Starts vsftpd on 127.0.0.1 with a fresh server directory and a protocol log,
generates a fixed-seed site, and runs every scenario for every tool,
interleaved (scenario by scenario, tools in rotating order) and repeated:

  a  initial publish into an empty server directory
  b  publish again with no change
  c  publish after 20 files changed, 5 deleted and 5 added
  d  one big file (500 MiB; 64 MiB with --quick)

After every run the server tree must equal the local tree (paths, sizes,
sha256). Each client is timed as a child process (wall clock, CPU seconds
and peak RSS from wait4), and the FTP commands it sent are counted in the
server's protocol log. Run through bench/run-publish-bench, which installs
the packages and builds siteward-cli first.
"""

import argparse
import hashlib
import json
import os
import random
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

SEED = 20261212
# The FTP login, read from --login (user= and password= lines): an account
# without a shell and with a random password, so the bench leaves no account
# behind that could log in to the machine.
FTP_USER = ""
FTP_PASS = ""


def read_login(path):
    """Sets FTP_USER and FTP_PASS from a file of user= and password= lines."""
    global FTP_USER, FTP_PASS
    values = {}
    for line in Path(path).read_text().splitlines():
        key, sep, value = line.partition("=")
        if sep:
            values[key.strip()] = value
    FTP_USER = values.get("user", "")
    FTP_PASS = values.get("password", "")
    if not FTP_USER or not FTP_PASS:
        raise SystemExit(f"publish_bench: {path} names no user and password")


def private_file(path, text):
    """Writes a file only its owner reads: the login's password stays off
    command lines, where any user of the machine could read it."""
    path.touch(mode=0o600)
    path.chmod(0o600)
    path.write_text(text)
    return path

TOOLS = ["siteward", "lftp", "sitecopy"]
BIG_TOOLS = ["siteward", "lftp", "sitecopy", "curl"]
# Over explicit TLS (a vsftpd of its own that requires it for login and
# data, with session reuse): sitecopy has no FTP over TLS.
TLS_TOOLS = ["siteward", "lftp"]
TLS_BIG_TOOLS = ["siteward", "lftp", "curl"]
SCENARIOS = [
    ("a", "initial publish"),
    ("b", "no change"),
    ("c", "1% change"),
    ("d", "big file"),
    ("e", "initial over TLS"),
    ("f", "big file over TLS"),
]
SCENARIO_TOOLS = {"a": TOOLS, "b": TOOLS, "c": TOOLS, "d": BIG_TOOLS,
                  "e": TLS_TOOLS, "f": TLS_BIG_TOOLS}

# ---------------------------------------------------------------- site ------

WORDS = ("the site keeps pages styles scripts images news archive about contact "
         "index menu footer header section article table list item link title "
         "summary detail photo gallery event product price order service help "
         "search result account login update release version note").split()


def text_blob(rng, size):
    out = []
    n = 0
    while n < size:
        w = rng.choice(WORDS)
        out.append(w)
        n += len(w) + 1
    return (" ".join(out)).encode()[:size]


def text_content(rng, blob, name, ext, size):
    head = {
        ".html": f"<!DOCTYPE html>\n<html><head><title>{name}</title></head><body>\n",
        ".css": f"/* {name} */\nbody {{ margin: 0; }}\n",
        ".js": f"// {name}\n'use strict';\n",
    }[ext].encode()
    off = rng.randrange(0, len(blob) - size)
    data = head + blob[off:off + size]
    return data[:size]


def generate_site(root: Path, quick: bool):
    """2,000 files in 100 directories (depth 1-4), about 30 MB, fixed seed.

    Names are lower case, so the default filechange rule (lower-case server
    names) leaves them as they are."""
    rng = random.Random(SEED)
    blob = text_blob(rng, 1 << 20)
    dirs = []  # relative paths, no trailing slash
    depth = {}
    while len(dirs) < 100:
        parents = [""] + [d for d in dirs if depth[d] < 4]
        parent = rng.choice(parents)
        name = f"dir{len(dirs):03d}"
        path = f"{parent}/{name}" if parent else name
        dirs.append(path)
        depth[path] = depth.get(parent, 0) + 1 if parent else 1
    for d in dirs:
        (root / d).mkdir(parents=True, exist_ok=True)
    exts = [".html", ".html", ".html", ".css", ".js", ".png", ".jpg", ".png"]
    big = set(rng.sample(range(2000), 12))
    total = 0
    for i in range(2000):
        d = dirs[i % 100]
        ext = rng.choice(exts)
        if i in big:
            size = rng.randint(200 * 1024, 800 * 1024)
        else:
            size = 1024 + int(49 * 1024 * rng.random() ** 3)
        name = f"file{i:04d}{ext}"
        if ext in (".html", ".css", ".js"):
            data = text_content(rng, blob, name, ext, size)
        else:
            data = rng.randbytes(size)
        (root / d / name).write_bytes(data)
        total += len(data)
    return total


def generate_big(path: Path, size: int):
    rng = random.Random(SEED + 1)
    chunk = 8 << 20
    with open(path, "wb") as f:
        left = size
        while left > 0:
            n = min(chunk, left)
            f.write(rng.randbytes(n))
            left -= n


def mutate_site(root: Path):
    """The 1% change: 20 files changed (new content and size), 5 deleted,
    5 added; the same choice for every tool and run."""
    rng = random.Random(SEED + 2)
    files = sorted(p for p in root.rglob("*") if p.is_file())
    picked = rng.sample(files, 30)
    for p in picked[:20]:
        data = p.read_bytes()
        p.write_bytes(data[: len(data) // 2] + rng.randbytes(rng.randint(100, 3000))
                      + data[len(data) // 2:])
    for p in picked[20:25]:
        p.unlink()
    dirs = sorted({p.parent for p in files})
    for i in range(5):
        d = rng.choice(dirs)
        (d / f"added{i}.html").write_bytes(rng.randbytes(rng.randint(2000, 20000)))


# ------------------------------------------------------------ verify --------

_hash_cache = {}


def file_hash(p: Path):
    st = p.stat()
    key = (str(p), st.st_size, st.st_mtime_ns, st.st_ino)
    h = _hash_cache.get(key)
    if h is None:
        hh = hashlib.sha256()
        with open(p, "rb") as f:
            while True:
                b = f.read(1 << 20)
                if not b:
                    break
                hh.update(b)
        h = hh.hexdigest()
        _hash_cache[key] = h
    return h


def tree_listing(root: Path, skip=()):
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        for d in dirnames:
            r = os.path.normpath(os.path.join(rel, d))
            if r in skip:
                continue
            out[r + "/"] = ("dir",)
        for f in filenames:
            r = os.path.normpath(os.path.join(rel, f))
            if r in skip:
                continue
            p = Path(dirpath) / f
            out[r] = (p.stat().st_size, file_hash(p))
    return out


def verify(local: Path, server: Path):
    """None when equal, else a short description of the first differences."""
    a = tree_listing(local)
    b = tree_listing(server)
    if a == b:
        return None
    missing = sorted(set(a) - set(b))
    extra = sorted(set(b) - set(a))
    differ = sorted(k for k in set(a) & set(b) if a[k] != b[k])
    parts = []
    if missing:
        parts.append(f"{len(missing)} missing on server (e.g. {missing[0]})")
    if extra:
        parts.append(f"{len(extra)} extra on server (e.g. {extra[0]})")
    if differ:
        parts.append(f"{len(differ)} differ (e.g. {differ[0]})")
    return "; ".join(parts)


# ------------------------------------------------------------ server --------

def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def free_range(width=40):
    """A passive port range below the kernel's ephemeral ports, which fill
    up with TIME_WAIT entries during the runs. vsftpd binds its passive
    ports with SO_REUSEADDR, so the probe does too."""
    rng = random.Random()
    for _ in range(200):
        low = rng.randrange(20000, 32000 - width)
        ok = True
        for p in range(low, low + width):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind(("127.0.0.1", p))
            except OSError:
                ok = False
            finally:
                s.close()
            if not ok:
                break
        if ok:
            return low, low + width - 1
    raise RuntimeError("no free passive port range")


class Vsftpd:
    def __init__(self, work: Path, root: Path, pam_service: str, tls=None):
        self.work = work
        self.root = root
        self.pam_service = pam_service
        self.tls = tls  # (certificate file, key file): TLS required
        self.port = free_port()
        self.low, self.high = free_range()
        self.name = "vsftpd-tls" if tls else "vsftpd"
        self.log = work / f"{self.name}.log"
        self.proc = None

    def start(self):
        Path("/var/run/vsftpd/empty").mkdir(parents=True, exist_ok=True)
        conf = self.work / f"{self.name}.conf"
        tls_lines = []
        if self.tls:
            tls_lines = ["ssl_enable=YES", f"rsa_cert_file={self.tls[0]}",
                         f"rsa_private_key_file={self.tls[1]}", "ssl_ciphers=HIGH",
                         "force_local_logins_ssl=YES", "force_local_data_ssl=YES",
                         "require_ssl_reuse=YES"]
        conf.write_text("\n".join(tls_lines + [
            "listen=YES", "listen_ipv6=NO", "listen_address=127.0.0.1",
            f"listen_port={self.port}", "background=NO", "anonymous_enable=NO",
            "local_enable=YES", "write_enable=YES", "local_umask=022",
            f"local_root={self.root}", "chroot_local_user=NO", "pasv_enable=YES",
            "pasv_address=127.0.0.1", f"pasv_min_port={self.low}",
            f"pasv_max_port={self.high}", "utf8_filesystem=YES",
            f"pam_service_name={self.pam_service}", "secure_chroot_dir=/var/run/vsftpd/empty",
            "seccomp_sandbox=NO", "xferlog_enable=YES", "xferlog_std_format=NO",
            "log_ftp_protocol=YES", f"vsftpd_log_file={self.log}", "",
        ]))
        conf.chmod(0o600)
        err = open(self.work / f"{self.name}.err", "w+")
        self.proc = subprocess.Popen(["/usr/sbin/vsftpd", str(conf)], stdin=err,
                                     stdout=subprocess.DEVNULL, stderr=err)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                err.seek(0)
                raise RuntimeError("vsftpd did not start: " + err.read().strip())
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1) as s:
                    s.recv(100)
                    s.sendall(b"QUIT\r\n")
                return
            except OSError:
                time.sleep(0.03)
        raise RuntimeError("vsftpd did not answer")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()  # our own PID only
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def log_offset(self):
        try:
            return self.log.stat().st_size
        except FileNotFoundError:
            return 0

    def commands_since(self, offset):
        """FTP commands logged after offset, by verb. vsftpd logs a session's
        last command (QUIT) as the client goes away, so allow it a moment."""
        time.sleep(0.05)
        counts = {}
        try:
            with open(self.log, "rb") as f:
                f.seek(offset)
                for line in f.read().decode("utf-8", "replace").splitlines():
                    i = line.find('FTP command: Client "')
                    if i < 0:
                        continue
                    cmd = line[i:].split('", "', 1)[-1]
                    verb = cmd.split(" ", 1)[0].strip('"').upper()
                    counts[verb] = counts.get(verb, 0) + 1
        except FileNotFoundError:
            pass
        return counts


# ------------------------------------------------------------- tools --------

def time_wait_count():
    """Sockets in TIME_WAIT on this machine (IPv4 and IPv6)."""
    n = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f, None)
                n += sum(1 for line in f if line.split()[3:4] == ["06"])
        except OSError:
            pass
    return n


def drain_time_wait(limit=8000, longest=90):
    """Every data connection leaves a socket in TIME_WAIT for a minute. A
    few runs of 2,000 files fill most of the ephemeral port range, and then
    finding a free port (active mode binds one per file) costs seconds of
    kernel time, whichever tool happens to be running. Wait until the
    earlier runs' sockets have gone, so each run starts from the same state."""
    start = time.monotonic()
    count = time_wait_count()
    if count <= limit:
        return
    while count > limit and time.monotonic() - start < longest:
        time.sleep(1)
        count = time_wait_count()
    print(f"  (waited {time.monotonic() - start:.0f} s for TIME_WAIT sockets to drain, {count} left)")


def run_child(argv, env=None, stdin_data=None, timeout=900):
    """Runs argv under GNU time; returns (rc, wall, cpu, maxrss_mb, output
    tail). Wall clock is taken here, CPU from wait4, and peak RSS from GNU
    time: a child forked by this Python process would inherit its memory
    high-water mark (Linux carries it across exec), so the client is forked
    by the small time program instead."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as inp, \
            tempfile.NamedTemporaryFile(mode="r") as rusage:
        if stdin_data is not None:
            inp.write(stdin_data)
            inp.flush()
            inp.seek(0)
        actions = [(os.POSIX_SPAWN_DUP2, inp.fileno(), 0),
                   (os.POSIX_SPAWN_DUP2, out.fileno(), 1),
                   (os.POSIX_SPAWN_DUP2, out.fileno(), 2)]
        full = ["/usr/bin/time", "-q", "-f", "%M", "-o", rusage.name] + list(argv)
        t0 = time.monotonic()
        pid = os.posix_spawn(full[0], full, env if env is not None else os.environ,
                             file_actions=actions)
        timer = threading.Timer(timeout, os.kill, (pid, signal.SIGKILL))
        timer.start()
        _pid, status, ru = os.wait4(pid, 0)
        wall = time.monotonic() - t0
        timer.cancel()
        rc = os.waitstatus_to_exitcode(status)
        out.seek(0)
        text = out.read()[-65536:].decode("utf-8", "replace")
        try:
            rss_kb = int(rusage.read().strip().splitlines()[-1])
        except (ValueError, IndexError):
            rss_kb = 0
    tail = " | ".join(text.strip().splitlines()[-3:])
    return rc, wall, ru.ru_utime + ru.ru_stime, rss_kb / 1024.0, tail


class Tool:
    name = ""

    def __init__(self, bench, tag):
        self.bench = bench
        self.tag = tag  # "site" or "big"
        self.local = bench.work / "local" / f"{self.name}-{tag}"
        self.remote = bench.server_root / f"{self.name}-{tag}"
        self.unavailable = None
        # "tls-site" and "tls-big" go to the vsftpd that requires TLS.
        self.tls = tag.startswith("tls")
        self.server = bench.ftpd_tls if self.tls else bench.ftpd

    def reset(self, source: Path):
        """Fresh local copy, empty server directory, no client state. The
        big file is never changed, so its copies are hard links."""
        if self.local.exists():
            shutil.rmtree(self.local)
        shutil.copytree(source, self.local,
                        copy_function=os.link if self.tag.endswith("big") else shutil.copy2)
        if self.remote.exists():
            shutil.rmtree(self.remote)
        self.remote.mkdir()
        shutil.chown(self.remote, FTP_USER, FTP_USER)
        self.reset_state()

    def reset_state(self):
        pass

    def publish(self, initial):
        raise NotImplementedError


class Lftp(Tool):
    name = "lftp"

    def publish(self, initial):
        b = self.bench
        # TLS forced (the certificate is the bench's own) or switched off.
        settings = ("set ftp:ssl-force yes\nset ftp:ssl-protect-data yes\n"
                    "set ssl:verify-certificate no\n" if self.tls else "set ftp:ssl-allow no\n")
        script = private_file(
            b.work / "state" / f"lftp-{self.tag}",
            settings + f"open -u {FTP_USER},{FTP_PASS} -p {self.server.port} 127.0.0.1\n"
            f"mirror -R --delete {self.local}/ {self.remote}/\nquit\n")
        return run_child(["lftp", "-f", str(script)])


class Sitecopy(Tool):
    name = "sitecopy"

    def reset_state(self):
        self.state = self.bench.work / "state" / f"sitecopy-{self.tag}"
        if self.state.exists():
            shutil.rmtree(self.state)
        self.state.mkdir(parents=True)
        self.state.chmod(0o700)
        self.rc = self.bench.work / "state" / f"sitecopyrc-{self.tag}"
        self.rc.write_text("\n".join([
            "site bench", "  server 127.0.0.1", f"  port {self.bench.ftpd.port}",
            "  protocol ftp", f"  username {FTP_USER}", f"  password {FTP_PASS}",
            f"  local {self.local}/", f"  remote {self.remote}/", "",
        ]))
        self.rc.chmod(0o600)
        # The server directory starts empty: tell sitecopy so (no network).
        rc, *_rest, tail = run_child(["sitecopy", "-r", str(self.rc), "-p", str(self.state),
                                      "--init", "bench"])
        if rc != 0:
            raise RuntimeError("sitecopy --init failed: " + tail)

    def publish(self, initial):
        return run_child(["sitecopy", "-r", str(self.rc), "-p", str(self.state),
                          "--update", "bench"])


class Curl(Tool):
    name = "curl"

    def publish(self, initial):
        b = self.bench
        src = next(p for p in self.local.iterdir() if p.is_file())
        rel = self.remote.relative_to(b.server_root)
        url = f"ftp://127.0.0.1:{self.server.port}/{rel}/{src.name}"
        netrc = private_file(b.work / "state" / f"netrc-{self.tag}",
                             f"machine 127.0.0.1 login {FTP_USER} password {FTP_PASS}\n")
        tls = ["--ssl-reqd", "-k"] if self.tls else []
        return run_child(["curl", "-sS", *tls, "--netrc-file", str(netrc), "-T", str(src), url])


class Siteward(Tool):
    """The site as a new user gets it (siteward-cli add): compare against the
    local record (comparetype 0), saved server record (saveserverdir 1), size
    and date rules, lower-case server names; only neverdel is switched off."""
    name = "siteward"

    def reset_state(self):
        b = self.bench
        self.home = b.work / "state" / f"siteward-{self.tag}"
        if self.home.exists():
            shutil.rmtree(self.home)
        self.home.mkdir(parents=True)
        self.env = dict(os.environ, SITEWARD_HOME=str(self.home),
                        XDG_CACHE_HOME=str(self.home / "cache"))
        if not b.publish_cmd:
            return
        # A new site is FTP over TLS; the plain rows ask for plain FTP.
        rc, _w, _c, _m, tail = run_child(
            [b.cli, "add", "bench", "--host", "127.0.0.1", "--port", str(self.server.port),
             "--user", FTP_USER, "--password-stdin", "--save-password",
             "--local", str(self.local), "--remote", str(self.remote) + "/"]
            + ([] if self.tls else ["--plain"]),
            env=self.env, stdin_data=(FTP_PASS + "\n").encode())
        if rc != 0:
            self.unavailable = f"siteward-cli add exited {rc}: {tail}"
            return
        if self.tls:
            # The bench's certificate is its own: trusted by its fingerprint,
            # as a user would after comparing it.
            rc, _w, _c, _m, tail = run_child([b.cli, "trust", "bench", b.tls_fingerprint],
                                             env=self.env)
            if rc != 0:
                self.unavailable = f"siteward-cli trust exited {rc}: {tail}"
                return
        # The one setting that differs from a new user's: neverdel (default
        # on) would keep the 5 files deleted in scenario c on the server,
        # where lftp --delete and sitecopy remove them.
        rc, _w, _c, _m, tail = run_child([b.cli, "set", "--global", "neverdel", "0"],
                                         env=self.env)
        if rc != 0:
            self.unavailable = f"siteward-cli set --global neverdel 0 exited {rc}: {tail}"

    def publish(self, initial):
        return run_child(self.bench.publish_cmd + ["bench"], env=self.env)


TOOL_CLASSES = {"siteward": Siteward, "lftp": Lftp, "sitecopy": Sitecopy, "curl": Curl}


# ------------------------------------------------------------- bench --------

class Bench:
    def __init__(self, args):
        self.args = args
        self.work = Path(args.workdir).resolve()
        self.cli = args.cli
        self.cli_problem = None
        self.results = {}  # (scenario, tool) -> list of dicts
        self.failures = {}  # (scenario, tool) -> reason

    def check_cli(self):
        if not self.cli or not os.access(self.cli, os.X_OK):
            return f"siteward-cli not found at {self.cli!r}"
        rc, _w, _c, _m, tail = run_child([self.cli, "publish", "--help"])
        if rc != 0:
            return "siteward-cli has no publish command yet"
        return None

    def setup(self):
        if self.work.exists():
            shutil.rmtree(self.work)
        for d in ("local", "state", "data"):
            (self.work / d).mkdir(parents=True)
        self.work.chmod(0o755)
        self.server_root = self.work / "server"
        self.server_root.mkdir()
        shutil.chown(self.server_root, FTP_USER, FTP_USER)
        self.site = self.work / "data" / "site"
        t0 = time.monotonic()
        total = generate_site(self.site, self.args.quick)
        print(f"site: 2000 files in 100 directories, {total / 1e6:.1f} MB "
              f"(seed {SEED}, {time.monotonic() - t0:.1f} s)")
        self.bigdir = self.work / "data" / "big"
        self.bigdir.mkdir()
        big_mib = 64 if self.args.quick else 500
        t0 = time.monotonic()
        generate_big(self.bigdir / "big.bin", big_mib << 20)
        self.big_bytes = big_mib << 20
        print(f"big file: {big_mib} MiB ({time.monotonic() - t0:.1f} s)")
        self.cli_problem = self.check_cli()
        self.publish_cmd = None
        self.driver_note = None
        if not self.cli_problem:
            self.publish_cmd = [self.cli, "publish"]
        elif (self.args.driver and os.access(self.args.driver, os.X_OK) and self.cli
              and os.access(self.cli, os.X_OK)):
            self.publish_cmd = [self.args.driver]
            self.driver_note = (f"siteward rows measured with {self.args.driver} (the engine's "
                                f"unattended run, as publish would drive it): {self.cli_problem}")
            print(self.driver_note)
        self.ftpd = Vsftpd(self.work, self.server_root, self.args.pam_service)
        self.ftpd.start()
        print(f"vsftpd on 127.0.0.1:{self.ftpd.port} (pid {self.ftpd.proc.pid}), "
              f"passive {self.ftpd.low}-{self.ftpd.high}, root {self.server_root}")
        self.ftpd_tls = None
        if not self.args.no_tls:
            cert, key = self.work / "state" / "cert.pem", self.work / "state" / "key.pem"
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                            "-days", "30", "-subj", "/CN=127.0.0.1", "-keyout", str(key),
                            "-out", str(cert)], check=True, capture_output=True)
            out = subprocess.run(["openssl", "x509", "-noout", "-fingerprint", "-sha256",
                                  "-in", str(cert)], check=True, capture_output=True, text=True)
            self.tls_fingerprint = out.stdout.strip().split("=", 1)[1]
            self.ftpd_tls = Vsftpd(self.work, self.server_root, self.args.pam_service,
                                   tls=(cert, key))
            self.ftpd_tls.start()
            print(f"vsftpd with TLS on 127.0.0.1:{self.ftpd_tls.port} "
                  f"(pid {self.ftpd_tls.proc.pid}), passive {self.ftpd_tls.low}-{self.ftpd_tls.high}")

    def measure(self, scen, tool, initial):
        key = (scen, tool.name)
        if key in self.failures:
            return
        drain_time_wait()
        if tool.name == "siteward" and (not self.publish_cmd or tool.unavailable):
            self.failures[key] = self.cli_problem or tool.unavailable
            return
        off = tool.server.log_offset()
        rc, wall, cpu, rss, tail = tool.publish(initial)
        cmds = tool.server.commands_since(off)
        problem = None
        if rc != 0:
            problem = f"exited {rc}: {tail}"
        else:
            diff = verify(tool.local, tool.remote)
            if diff:
                problem = f"server tree differs: {diff}"
        if problem:
            self.failures[key] = problem
            print(f"  {scen} {tool.name:9s} FAILED: {problem}")
            return
        self.results.setdefault(key, []).append(
            dict(wall=wall, cpu=cpu, rss=rss, cmds=sum(cmds.values()), verbs=cmds))
        print(f"  {scen} {tool.name:9s} {wall:7.2f} s  cpu {cpu:6.2f} s  "
              f"rss {rss:6.1f} MB  {sum(cmds.values()):5d} commands")

    def run(self):
        tools = [t for t in self.args.tools if t in TOOLS]
        big_tools = [t for t in self.args.tools if t in BIG_TOOLS]
        if self.args.tls_only:
            tools, big_tools = [], []
        tls_tools = [t for t in self.args.tools if t in TLS_TOOLS] if self.ftpd_tls else []
        tls_big_tools = [t for t in self.args.tools if t in TLS_BIG_TOOLS] if self.ftpd_tls else []
        for r in range(self.args.runs):
            print(f"run {r + 1}/{self.args.runs}")
            self.run_tls(r, tls_tools, tls_big_tools)
            # Rotate the order so no tool always goes first.
            order = tools[r % len(tools):] + tools[:r % len(tools)] if tools else []
            site_tools = [TOOL_CLASSES[t](self, "site") for t in order]
            for t in site_tools:
                self.prepare(t, self.site)
            for scen in ("a", "b", "c"):
                for t in site_tools:
                    if scen == "c":
                        mutate_site(t.local)
                    # A failed earlier step leaves nothing to measure after it.
                    if scen != "a" and ("a", t.name) in self.failures:
                        self.failures.setdefault(
                            (scen, t.name), "initial publish failed: " + self.failures[("a", t.name)])
                        continue
                    self.measure(scen, t, scen == "a")
            if not self.args.no_big:
                border = (big_tools[r % len(big_tools):] + big_tools[:r % len(big_tools)]
                          if big_tools else [])
                for name in border:
                    t = TOOL_CLASSES[name](self, "big")
                    self.prepare(t, self.bigdir)
                    self.measure("d", t, True)
                    # Checked; keep the disk from filling with copies.
                    shutil.rmtree(t.remote, ignore_errors=True)

    def run_tls(self, r, tls_tools, tls_big_tools):
        """Scenarios e and f: a and d over explicit TLS."""
        order = tls_tools[r % len(tls_tools):] + tls_tools[:r % len(tls_tools)] if tls_tools else []
        for name in order:
            t = TOOL_CLASSES[name](self, "tls-site")
            self.prepare(t, self.site)
            self.measure("e", t, True)
            shutil.rmtree(t.remote, ignore_errors=True)
        if self.args.no_big:
            return
        border = (tls_big_tools[r % len(tls_big_tools):] + tls_big_tools[:r % len(tls_big_tools)]
                  if tls_big_tools else [])
        for name in border:
            t = TOOL_CLASSES[name](self, "tls-big")
            self.prepare(t, self.bigdir)
            self.measure("f", t, True)
            shutil.rmtree(t.remote, ignore_errors=True)

    def prepare(self, tool, source):
        try:
            tool.reset(source)
        except Exception as e:  # noqa: BLE001 - reported in the table
            tool.unavailable = str(e)
            if tool.name != "siteward":
                for s in "abcdef":
                    self.failures.setdefault((s, tool.name), str(e))

    # ---------------------------------------------------------- report ----

    def summary(self):
        rows = []
        for scen, title in SCENARIOS:
            names = SCENARIO_TOOLS[scen]
            for name in names:
                if name not in self.args.tools:
                    continue
                key = (scen, name)
                res = self.results.get(key, [])
                if key in self.failures or not res:
                    why = self.failures.get(key, "not run")
                    rows.append(dict(scen=scen, tool=name, available=False, reason=why))
                    continue
                walls = [x["wall"] for x in res]
                rows.append(dict(
                    scen=scen, tool=name, available=True, runs=len(res),
                    wall=statistics.median(walls), wall_min=min(walls), wall_max=max(walls),
                    cpu=statistics.median(x["cpu"] for x in res),
                    rss=max(x["rss"] for x in res),
                    cmds=statistics.median(x["cmds"] for x in res),
                    verbs=res[len(res) // 2]["verbs"],
                    mbps=(self.big_bytes / statistics.median(walls) / 1e6
                          if scen in "df" else None)))
        return rows

    def report(self):
        rows = self.summary()
        by = {(r["scen"], r["tool"]): r for r in rows}
        lines = []
        lines.append(f"Publishing benchmark, {self.args.runs} runs, median wall seconds "
                     f"(min-max); CPU s and commands are medians, RSS the peak.\n"
                     f"c = 20 files changed, 5 deleted, 5 added.")
        lines.append(f"{'scenario':<21} {'tool':<9} {'wall s':>7} {'min-max':>13} "
                     f"{'cpu s':>6} {'rss MB':>7} {'cmds':>6}  ratio siteward/peer")
        for scen, title in SCENARIOS:
            label = title if scen not in "df" else f"big file {self.big_bytes >> 20} MiB" + (" TLS" if scen == "f" else "")
            for r in rows:
                if r["scen"] != scen:
                    continue
                head = f"{scen}. {label:<18} {r['tool']:<9}"
                if not r["available"]:
                    lines.append(f"{head} not available ({r['reason']})")
                    continue
                ratio = ""
                sw = by.get((scen, "siteward"))
                if r["tool"] != "siteward":
                    if sw and sw["available"]:
                        ratio = f"{sw['wall'] / r['wall']:.2f}x"
                        if scen in "df":
                            ratio += (f" time, {r['wall'] / sw['wall']:.2f}x throughput, "
                                      f"{sw['cpu'] / max(r['cpu'], 1e-3):.2f}x cpu")
                    else:
                        ratio = "pending"
                extra = f" {r['mbps']:.0f} MB/s" if r["mbps"] else ""
                lines.append(f"{head} {r['wall']:7.2f} {r['wall_min']:6.2f}-{r['wall_max']:<6.2f}"
                             f" {r['cpu']:6.2f} {r['rss']:7.1f} {r['cmds']:6.0f}  {ratio}{extra}")
        if self.driver_note:
            lines.append("note: " + self.driver_note)
        text = "\n".join(lines)
        print()
        print(text)
        verbs = []
        for r in rows:
            if r["available"]:
                v = ", ".join(f"{k} {n}" for k, n in sorted(r["verbs"].items(),
                                                             key=lambda kv: -kv[1]))
                verbs.append(f"{r['scen']} {r['tool']:<9} {v}")
        print("\nFTP commands by verb (one median run):")
        print("\n".join(verbs))
        out = self.work / "results.json"
        out.write_text(json.dumps(dict(runs=self.args.runs, quick=self.args.quick,
                                       big_bytes=self.big_bytes, rows=rows,
                                       date=time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())),
                                  indent=1))
        (self.work / "results.txt").write_text(text + "\n")
        print(f"\nresults: {out}")


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--quick", action="store_true",
                    help="2 runs and a 64 MiB big file, for trying it out")
    ap.add_argument("--cli", default="", help="siteward-cli to measure")
    ap.add_argument("--driver", default="",
                    help="bench/publish_driver to use while siteward-cli has no publish")
    ap.add_argument("--workdir", default="/tmp/siteward-publish-bench")
    ap.add_argument("--tools", default=",".join(BIG_TOOLS),
                    help="comma-separated subset of siteward,lftp,sitecopy,curl")
    ap.add_argument("--no-big", action="store_true", help="skip scenarios d and f")
    ap.add_argument("--no-tls", action="store_true",
                    help="skip scenarios e and f (initial publish and big file over TLS)")
    ap.add_argument("--tls-only", action="store_true", help="only scenarios e and f")
    ap.add_argument("--login", default=str(Path(__file__).resolve().parent.parent
                                           / ".cache" / "test-ftp-login"),
                    help="file of user= and password= lines: the FTP login "
                         "(made by scripts/test-ftp-login)")
    ap.add_argument("--pam-service", default="siteward-test-vsftpd",
                    help="vsftpd's PAM service; it must accept a login without a shell")
    args = ap.parse_args()
    read_login(args.login)
    if args.quick and args.runs == 5:
        args.runs = 2
    args.tools = [t.strip() for t in args.tools.split(",") if t.strip()]
    if os.geteuid() != 0:
        sys.exit("publish bench: run as root (it starts vsftpd and owns its files)")

    bench = Bench(args)

    def on_signal(signum, _frame):
        raise KeyboardInterrupt(f"signal {signum}")

    signal.signal(signal.SIGTERM, on_signal)
    try:
        bench.setup()
        bench.run()
        bench.report()
    finally:
        if getattr(bench, "ftpd", None):
            bench.ftpd.stop()
        if getattr(bench, "ftpd_tls", None):
            bench.ftpd_tls.stop()


if __name__ == "__main__":
    main()
