#!/usr/bin/python3
"""Pieces of the demo: a throwaway FTP server and a sample site.

  demo_helper.py server ROOT    serve ROOT on 127.0.0.1 (a free port, printed
                                as "port N" once listening) for the login
                                demo / $DEMO_FTP_PASSWORD, until killed
  demo_helper.py site DIR       write a sample site of a few hundred files
"""
import os
import random
import sys


def serve(root):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    authorizer = DummyAuthorizer()
    authorizer.add_user("demo", os.environ["DEMO_FTP_PASSWORD"], root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.banner = "siteward demo server"
    server = FTPServer(("127.0.0.1", 0), handler)
    print("port", server.socket.getsockname()[1], flush=True)
    server.serve_forever()


def site(directory):
    rnd = random.Random(20261213)
    sections = ["news", "about", "products", "blog", "docs", "gallery"]
    os.makedirs(directory, exist_ok=True)

    def write(path, data):
        full = os.path.join(directory, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)

    nav = "".join('<a href="/%s/">%s</a> ' % (s, s.title()) for s in sections)
    write("index.html", ("<!doctype html><title>Demo site</title><nav>%s</nav>"
                         "<h1>Welcome</h1><p>Published by siteward.</p>\n" % nav).encode())
    write("css/site.css", b"body { font-family: sans-serif; margin: 2em; }\nnav a { margin-right: 1em; }\n")
    write("js/site.js", b"document.addEventListener('DOMContentLoaded', () => console.log('hello'));\n")
    count = 3
    for s in sections:
        for i in range(1, 41):
            body = " ".join(rnd.choice(["lorem", "ipsum", "dolor", "sit", "amet", "ftp", "site", "web"])
                            for _ in range(rnd.randint(40, 400)))
            write("%s/page-%03d.html" % (s, i),
                  ("<!doctype html><title>%s %d</title><nav>%s</nav><p>%s</p>\n" % (s, i, nav, body)).encode())
            count += 1
        for i in range(1, 9):
            write("%s/images/picture-%02d.png" % (s, i), bytes(rnd.getrandbits(8) for _ in range(rnd.randint(2000, 30000))))
            count += 1
    print("files", count)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("server", "site"):
        sys.exit(__doc__)
    (serve if sys.argv[1] == "server" else site)(sys.argv[2])
