#!/usr/bin/env python3
"""Reads the lists bench/reply_timeline.c writes and prints, for one FTP
client run, the client's time from each kind of reply to its next action
and the server's time from each command to its reply (medians and sums).

    cc -O2 -shared -fPIC -o /tmp/reply_timeline.so bench/reply_timeline.c -ldl
    REPLY_TIMELINE=/tmp/tl LD_PRELOAD=/tmp/reply_timeline.so siteward-cli publish SITE >/dev/null
    python3 bench/reply_timeline.py /tmp/tl.*

The control connection is the descriptor that receives the most replies;
a send or shutdown on any other descriptor is data. The "data" rows run
from the last byte or end of a file's data to the next reply (the 226)."""
import collections
import statistics
import sys


def read(path):
    events = []
    with open(path) as f:
        for line in f:
            parts = line.rstrip("\n").split(" ", 4)
            if len(parts) < 4:
                continue
            head = parts[4] if len(parts) > 4 else ""
            events.append((int(parts[0]), parts[1], int(parts[2]), int(parts[3]), head))
    return events


def control_fd(events):
    replies = collections.Counter(fd for _, kind, fd, _, head in events if kind == "R" and head[:3].isdigit())
    return replies.most_common(1)[0][0] if replies else None


def analyse(events):
    ctl = control_fd(events)
    client = collections.defaultdict(list)  # "226->PASV": reply to next action
    server = collections.defaultdict(list)  # "STOR->150": command to reply
    pending = None  # (time, reply code) awaiting the client's next action
    last = None     # (time, command or "data") awaiting the server's reply
    for t, kind, fd, n, head in events:
        if kind == "R" and fd == ctl and head[:3].isdigit():
            if last:
                server[f"{last[1]}->{head[:3]}"].append(t - last[0])
                last = None
            pending = (t, head[:3])
        elif kind in "SX":
            on_control = kind == "S" and fd == ctl
            action = head.strip(".") if on_control else "data"
            if pending:
                client[f"{pending[1]}->{action}"].append(t - pending[0])
                pending = None
            last = (t, action)
    wall = (events[-1][0] - events[0][0]) / 1e6 if events else 0
    return client, server, wall


def table(title, rows):
    print(title)
    print(f"  {'step':16} {'count':>6} {'median us':>10} {'sum ms':>8}")
    for key, values in sorted(rows.items(), key=lambda kv: -sum(kv[1])):
        if len(values) >= 20:
            print(f"  {key:16} {len(values):6d} {statistics.median(values) / 1000:10.1f} {sum(values) / 1e6:8.1f}")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    runs = [(path, read(path)) for path in sys.argv[1:]]
    runs = [(path, events) for path, events in runs if control_fd(events) is not None]
    if not runs:
        sys.exit("reply_timeline: no list with FTP replies in it")
    for path, events in runs:
        client, server, wall = analyse(events)
        print(f"{path}: {wall:.1f} ms from the first event to the last")
        table("client: from a reply to its next action", client)
        table("server: from a command (or the end of a file's data) to its reply", server)


if __name__ == "__main__":
    main()
