#!/usr/bin/env python3
"""Tables of the session runs: medians over the rounds, ratios taken round by round.

    summarize.py peers RESULTS_TSV    the session benchmark against the floor and the peers
    summarize.py full RESULTS_TSV     the full-size mailbox runs of the engine alone
    summarize.py distance RESULTS_TSV the session at each round trip (mailbox names "COUNTxSIZE@RTTms"):
                                      "ours" pipelined, "ours1" one command at a time
    summarize.py plain RESULTS_TSV    per client: medians of session seconds, time per message, peak RSS
    summarize.py two-write RESULTS_TSV  plain, then per client the time per message from the server
                                      writing each reply in two pieces over the one writing it at once
    summarize.py tls RESULTS_TSV      sessions over TLS beside plain ones: ours, the floor's and mpop's

RESULTS_TSV rows: mailbox client round wall user sys peak_kB exit figures (key=value ...).
"""
import statistics
import sys
from collections import defaultdict

MB = 1e6


def load(path):
    runs = defaultdict(dict)  # (mailbox, client) -> round -> row
    order = []
    with open(path) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 8:
                continue
            mailbox, client, rnd, wall, user, sys_, peak, status = fields[:8]
            figures = dict(kv.split("=", 1) for kv in (fields[8] if len(fields) > 8 else "").split() if "=" in kv)
            row = {"wall": float(wall), "user": float(user), "sys": float(sys_), "peak_kB": int(peak),
                   "status": int(status), **figures}
            runs[(mailbox, client)][int(rnd)] = row
            if mailbox not in order:
                order.append(mailbox)
    return runs, order


def med(values):
    values = list(values)
    return statistics.median(values) if values else float("nan")


def col(runs, mailbox, client, key):
    return [float(r[key]) for r in runs.get((mailbox, client), {}).values() if key in r]


def paired(runs, mailbox, a, key_a, b, key_b):
    ra, rb = runs.get((mailbox, a), {}), runs.get((mailbox, b), {})
    return [float(ra[k][key_a]) / float(rb[k][key_b]) for k in sorted(ra) if k in rb and key_b in rb[k]
            and key_a in ra[k] and float(rb[k][key_b]) > 0]


def verdict(ok):
    return "met" if ok else "MISSED"


def rss_target_MB(bytes_received):
    return 1.3 * bytes_received / MB + 50


def peers(runs, order):
    print("Medians over the rounds; ratios are medians of the round-by-round ratios (min-max in brackets).")
    print("session = the program's own timing, connect to the reply to QUIT; process = the whole process, start to exit.")
    print()
    head = ("mailbox", "rounds", "ours session s", "ours msg/s", "ours MB/s", "ours process s", "floor session s",
            "floor process s", "mpop s", "fetchmail s")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for m in order:
        print("| " + " | ".join([
            m, str(len(runs.get((m, "ours"), {}))),
            f"{med(col(runs, m, 'ours', 'seconds')):.3f}", f"{med(col(runs, m, 'ours', 'msg_per_s')):.0f}",
            f"{med(col(runs, m, 'ours', 'MB_per_s')):.1f}", f"{med(col(runs, m, 'ours', 'wall')):.3f}",
            f"{med(col(runs, m, 'floor', 'seconds')):.3f}", f"{med(col(runs, m, 'floor', 'wall')):.3f}",
            f"{med(col(runs, m, 'mpop', 'wall')):.3f}", f"{med(col(runs, m, 'fetchmail', 'wall')):.3f}"]) + " |")
    print()
    head = ("mailbox", "ours/floor session (<= 1.15)", "ours/floor process", "ours/mpop process (<= 1.0 on 1 MB)",
            "ours/fetchmail process (< 0.5)")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for m in order:
        floor = paired(runs, m, "ours", "seconds", "floor", "seconds")
        floor_p = paired(runs, m, "ours", "wall", "floor", "wall")
        mpop = paired(runs, m, "ours", "wall", "mpop", "wall")
        fetch = paired(runs, m, "ours", "wall", "fetchmail", "wall")
        one_mb = m.endswith("x1048576")
        print("| " + " | ".join([
            m, f"{spread(floor)} {verdict(med(floor) <= 1.15)}", spread(floor_p),
            spread(mpop) + (f" {verdict(med(mpop) <= 1.0)}" if one_mb else ""),
            f"{spread(fetch)} {verdict(med(fetch) < 0.5)}"]) + " |")
    print()
    head = ("mailbox", "ours CPU/wall (< 0.10)", "ours user/wall", "ours sys/wall", "floor CPU/wall",
            "ours peak RSS MB", "received MB", "RSS target MB", "RSS")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for m in order:
        ratio = med(col(runs, m, "ours", "cpu_ratio"))
        user = med(paired(runs, m, "ours", "cpu_user", "ours", "seconds"))
        sys_ = med(paired(runs, m, "ours", "cpu_sys", "ours", "seconds"))
        peak = med(col(runs, m, "ours", "peak_rss_kB")) * 1024 / MB
        received = med(col(runs, m, "ours", "bytes_received"))
        target = rss_target_MB(received)
        print("| " + " | ".join([
            m, f"{ratio:.3f} {verdict(ratio < 0.10)}", f"{user:.3f}", f"{sys_:.3f}",
            f"{med(col(runs, m, 'floor', 'cpu_ratio')):.3f}", f"{peak:.1f}", f"{received / MB:.1f}",
            f"{target:.1f}", verdict(peak < target)]) + " |")


def full(runs, order):
    print("Medians over the rounds; session = connect to the reply to QUIT, in the program.")
    print()
    head = ("mailbox", "rounds", "session s", "per message ms", "msg/s", "MB/s", "CPU/wall", "peak RSS MB",
            "received MB", "RSS target MB", "RSS", "log MB", "store MB", "shown body MB", "ibuffer capacity MB",
            "floor session s")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    per_message = {}
    for m in order:
        count = med(col(runs, m, "ours", "messages"))
        seconds = med(col(runs, m, "ours", "seconds"))
        per_message[m] = seconds / count if count else float("nan")
        peak = med(col(runs, m, "ours", "peak_rss_kB")) * 1024 / MB
        received = med(col(runs, m, "ours", "bytes_received"))
        target = rss_target_MB(received)
        floor = col(runs, m, "floor", "seconds")
        print("| " + " | ".join([
            m, str(len(runs.get((m, "ours"), {}))), f"{seconds:.3f}", f"{per_message[m] * 1e3:.4f}",
            f"{med(col(runs, m, 'ours', 'msg_per_s')):.0f}", f"{med(col(runs, m, 'ours', 'MB_per_s')):.1f}",
            f"{med(col(runs, m, 'ours', 'cpu_ratio')):.3f}", f"{peak:.1f}", f"{received / MB:.1f}",
            f"{target:.1f}", verdict(peak < target),
            f"{med(col(runs, m, 'ours', 'log_bytes')) / MB:.1f}", f"{med(col(runs, m, 'ours', 'store_bytes')) / MB:.1f}",
            f"{med(col(runs, m, 'ours', 'shown_body_bytes')) / MB:.1f}",
            f"{med(col(runs, m, 'ours', 'ibuffer_capacity')) / MB:.1f}",
            f"{med(floor):.3f}" if floor else "-"]) + " |")
    small = [m for m in order if m.startswith("1000x")]
    large = [m for m in order if m.startswith("32767x")]
    if small and large:
        ratio = per_message[large[0]] / per_message[small[0]]
        print()
        print(f"time per message, {large[0]} / {small[0]}: {ratio:.3f} (target <= 1.3: {verdict(ratio <= 1.3)})")
        fs, fl = col(runs, small[0], "floor", "seconds"), col(runs, large[0], "floor", "seconds")
        if fs and fl:
            n_small, n_large = int(small[0].split("x")[0]), int(large[0].split("x")[0])
            print(f"the same for the floor client (the server's own share): "
                  f"{(med(fl) / n_large) / (med(fs) / n_small):.3f}")


def spread(values):
    return f"{med(values):.3f} ({min(values):.2f}-{max(values):.2f})" if values else "-"


def distance(runs, order):
    print("Medians over the rounds; ratios are medians of the round-by-round ratios (min-max in brackets).")
    print("process = the whole process, start to exit (the only figure mpop and fetchmail give); "
          "session = the program's own timing, connect to the reply to QUIT.")
    print("ours = PIPELINING=1, ours1 = one command at a time (PIPELINING=0).")
    print()
    print("ours session/mpop process leaves out our process's start-up (Qt's libraries; the program starts once,")
    print("not for each session) and keeps mpop's.")
    print()
    head = ("mailbox @ round trip", "ours process s", "ours session s", "mpop s", "ours/mpop process (<= 1.15)",
            "ours session/mpop process", "ours1 session s", "floor session s", "ours1/floor session (<= 1.15)",
            "fetchmail s")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for m in order:
        to_mpop = paired(runs, m, "ours", "wall", "mpop", "wall")
        session_to_mpop = paired(runs, m, "ours", "seconds", "mpop", "wall")
        to_floor = paired(runs, m, "ours1", "seconds", "floor", "seconds")
        print("| " + " | ".join([
            m, f"{med(col(runs, m, 'ours', 'wall')):.3f}", f"{med(col(runs, m, 'ours', 'seconds')):.3f}",
            f"{med(col(runs, m, 'mpop', 'wall')):.3f}",
            f"{spread(to_mpop)} {verdict(med(to_mpop) <= 1.15)}" if to_mpop else "-",
            f"{spread(session_to_mpop)} {verdict(med(session_to_mpop) <= 1.15)}" if session_to_mpop else "-",
            f"{med(col(runs, m, 'ours1', 'seconds')):.3f}", f"{med(col(runs, m, 'floor', 'seconds')):.3f}",
            f"{spread(to_floor)} {verdict(med(to_floor) <= 1.15)}" if to_floor else "-",
            f"{med(col(runs, m, 'fetchmail', 'wall')):.3f}"]) + " |")


def plain(runs, order):
    print("Medians over the rounds.")
    print()
    head = ("mailbox", "client", "rounds", "session s", "per message ms", "process s", "peak RSS MB")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for (m, client), rows in sorted(runs.items(), key=lambda item: (order.index(item[0][0]), item[0][1])):
        count = med(col(runs, m, client, "messages"))
        seconds = med(col(runs, m, client, "seconds"))
        print("| " + " | ".join([
            m, client, str(len(rows)), f"{seconds:.4f}", f"{seconds / count * 1e3:.3f}" if count else "-",
            f"{med(col(runs, m, client, 'wall')):.3f}",
            f"{med(col(runs, m, client, 'peak_kB')) * 1024 / MB:.1f}"]) + " |")


def two_write(runs, order):
    plain(runs, order)
    one = next((m for m in order if " one " in m), None)
    two = next((m for m in order if " two " in m), None)
    if not one or not two:
        return
    print()
    print(f"Time per message, {two} over {one}; median of the round-by-round ratios (min-max).")
    print()
    print("| client | two writes / one write (ours: <= 2) |")
    print("|---|---|")
    for client in sorted({c for (m, c) in runs if m == two}):
        a, b = runs.get((two, client), {}), runs.get((one, client), {})
        ratios = [float(a[k]["seconds"]) / float(b[k]["seconds"]) for k in sorted(a)
                  if k in b and "seconds" in a[k] and "seconds" in b[k] and float(b[k]["seconds"]) > 0]
        mark = f" {verdict(med(ratios) <= 2.0)}" if client == "ours" and ratios else ""
        print(f"| {client} | {spread(ratios)}{mark} |")


def less_handshake(runs, m, secure_client, plain_client):
    """Round by round: the secure session less its handshake, over the plain session."""
    plain, secure = runs.get((m, plain_client), {}), runs.get((m, secure_client), {})
    return [(float(secure[k]["seconds"]) - (float(secure[k]["secured_seconds"]) -
                                            float(plain[k]["secured_seconds"]))) / float(plain[k]["seconds"])
            for k in sorted(secure) if k in plain]


def tls(runs, order):
    print("Medians over the rounds; ratios are medians of the round-by-round ratios (min-max in brackets).")
    print("session = the program's own timing, connect to the reply to QUIT; process = the whole process, start to exit;")
    print("ready = from the start of the session until USER could be sent (connected, and over TLS the handshake done);")
    print("handshake = ready over TLS less ready in the plain session of the same round; floor = pop3_floor_client,")
    print("one command at a time (plain socket, or OpenSSL over it): what the server itself allows.")
    print()

    def table(head, rows):
        print("| " + " | ".join(head) + " |")
        print("|" + "---|" * len(head))
        for row in rows:
            print("| " + " | ".join(row) + " |")
        print()

    def cpu(m, client, user, sys_):
        return med([a + b for a, b in zip(col(runs, m, client, user), col(runs, m, client, sys_))])

    def seconds(m, client, key="seconds"):
        return f"{med(col(runs, m, client, key)):.3f}"

    table(("mailbox", "rounds", "plain session s", "TLS session s", "plain ready ms", "TLS ready ms",
           "plain process s", "TLS process s", "floor plain s", "floor TLS s", "mpop plain s", "mpop TLS s",
           "plain session CPU s", "TLS session CPU s", "floor TLS CPU s", "mpop TLS CPU s"),
          [[m, str(len(runs.get((m, "tls"), {}))), seconds(m, "ours"), seconds(m, "tls"),
            f"{med(col(runs, m, 'ours', 'secured_seconds')) * 1e3:.1f}",
            f"{med(col(runs, m, 'tls', 'secured_seconds')) * 1e3:.1f}",
            seconds(m, "ours", "wall"), seconds(m, "tls", "wall"), seconds(m, "floor"), seconds(m, "floor-tls"),
            seconds(m, "mpop", "wall"), seconds(m, "mpop-tls", "wall"),
            f"{cpu(m, 'ours', 'cpu_user', 'cpu_sys'):.3f}", f"{cpu(m, 'tls', 'cpu_user', 'cpu_sys'):.3f}",
            f"{med(col(runs, m, 'floor-tls', 'cpu')):.3f}", f"{cpu(m, 'mpop-tls', 'user', 'sys'):.3f}"]
           for m in order])

    rows = []
    for m in order:
        less = less_handshake(runs, m, "tls", "ours")
        session = paired(runs, m, "tls", "seconds", "mpop-tls", "wall")
        peak_plain = med(col(runs, m, "ours", "peak_rss_kB")) * 1024 / MB
        peak_tls = med(col(runs, m, "tls", "peak_rss_kB")) * 1024 / MB
        one_mb = m.endswith("x1048576")
        rows.append([
            m, spread(paired(runs, m, "tls", "seconds", "ours", "seconds")),
            f"{spread(less)} {verdict(med(less) <= 1.15)}", spread(less_handshake(runs, m, "floor-tls", "floor")),
            spread(paired(runs, m, "tls", "seconds", "floor-tls", "seconds")),
            spread(paired(runs, m, "tls", "wall", "mpop-tls", "wall")),
            spread(session) + (f" {verdict(med(session) <= 1.0)}" if one_mb else ""),
            f"{peak_plain:.1f}", f"{peak_tls:.1f}", f"{peak_tls - peak_plain:.1f} {verdict(peak_tls - peak_plain <= 20)}"])
    table(("mailbox", "TLS/plain session", "(TLS - handshake)/plain session (<= 1.15)",
           "floor: (TLS - handshake)/plain", "ours/floor over TLS, session", "ours/mpop over TLS, process",
           "ours session/mpop process over TLS (<= 1.0 on 1 MB)", "plain peak RSS MB", "TLS peak RSS MB",
           "TLS - plain peak MB (<= 20)"), rows)

    pipelined = [m for m in order if (m, "tls-pipelining") in runs]
    if pipelined:
        print("With PIPELINING=1 (ours) and all RETR sent at once (the floor):")
        print()
        table(("mailbox", "plain session s", "TLS session s", "(TLS - handshake)/plain session",
               "floor: (TLS - handshake)/plain", "ours/floor over TLS, session",
               "ours session/mpop process over TLS", "TLS session CPU s"),
              [[m, seconds(m, "pipelining"), seconds(m, "tls-pipelining"),
                spread(less_handshake(runs, m, "tls-pipelining", "pipelining")),
                spread(less_handshake(runs, m, "floor-tls-pipelining", "floor-pipelining")),
                spread(paired(runs, m, "tls-pipelining", "seconds", "floor-tls-pipelining", "seconds")),
                spread(paired(runs, m, "tls-pipelining", "seconds", "mpop-tls", "wall")),
                f"{cpu(m, 'tls-pipelining', 'cpu_user', 'cpu_sys'):.3f}"] for m in pipelined])


def main():
    modes = {"peers": peers, "full": full, "distance": distance, "plain": plain, "two-write": two_write, "tls": tls}
    if len(sys.argv) != 3 or sys.argv[1] not in modes:
        sys.exit(__doc__)
    runs, order = load(sys.argv[2])
    modes[sys.argv[1]](runs, order)


if __name__ == "__main__":
    main()
