#!/usr/bin/env python3
"""Writes COUNT plain text messages of about SIZE bytes each into a Maildir's cur folder.

    make_mailbox.py CUR_DIR COUNT SIZE

Each message has the usual headers (From, To, Subject, Date, Message-ID, ...) and a body of
prose lines, some of them beginning with "." so that the server must stuff them. Files have LF
line ends, are named with equal-length increasing numbers (the POP3 order) and are readable by
all. Prints "files=N file_bytes=B".
"""
import os
import random
import sys

WORDS = ("the of and to in is that for it as was with be by on not he this are or his from at which "
         "but have an they you were her she there been one all we their has would when if so no what "
         "up out who them some could more time into only over new other its than then now about "
         "mail server message folder report meeting tomorrow schedule please attached review notes "
         "delivery handheld morning weekly project budget summary update draft numbers").split()
NAMES = ("anna bjorn clara dmitri elena farid greta hugo ingrid jonas karin lars mona nils olga "
         "petra rune sofia tomas ulla").split()


def prose_line(rng, width):
    words = []
    length = 0
    while length < width:
        w = rng.choice(WORDS)
        words.append(w)
        length += len(w) + 1
    line = " ".join(words)[:width].rstrip()
    r = rng.random()
    if r < 0.04:
        line = "." + line  # stuffed by the server
    elif r < 0.05:
        line = "."  # a line of one dot, stuffed too
    elif r < 0.06:
        line = ""
    return line


def message(rng, number, size):
    sender, rcpt = rng.choice(NAMES), rng.choice(NAMES)
    head = (
        f"Return-Path: <{sender}@example.org>\n"
        f"Received: from mail.example.org (mail.example.org [192.0.2.25])\n"
        f"\tby pop.example.net with ESMTP id {number:08X}; Mon, 3 Jun 2024 07:{number % 60:02d}:11 +0200\n"
        f"From: {sender.capitalize()} <{sender}@example.org>\n"
        f"To: {rcpt.capitalize()} <{rcpt}@example.net>\n"
        f"Subject: {' '.join(rng.choice(WORDS) for _ in range(5))} #{number}\n"
        f"Date: Mon, 3 Jun 2024 07:{number % 60:02d}:10 +0200\n"
        f"Message-ID: <{number}.{rng.randrange(10**9)}@example.org>\n"
        "MIME-Version: 1.0\n"
        "Content-Type: text/plain; charset=us-ascii\n"
        "Content-Transfer-Encoding: 7bit\n"
        "\n"
    )
    parts = [head]
    total = len(head)
    while total < size - 1:
        line = prose_line(rng, rng.randint(40, 76))[: max(0, size - total - 1)]
        parts.append(line + "\n")
        total += len(line) + 1
    return "".join(parts)



def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    cur, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(count * 1000003 + size)
    # A pool of messages reused round-robin keeps large mailboxes quick to make.
    pool_size = min(count, 64)
    pool = [message(rng, n + 1, size) for n in range(pool_size)]
    file_total = 0
    for n in range(1, count + 1):
        k = (n - 1) % pool_size
        text = pool[k]
        name = os.path.join(cur, f"{1000000000 + n}.m{n}:2,")
        with open(name, "w", encoding="ascii", newline="\n") as f:
            f.write(text)
        os.chmod(name, 0o644)
        file_total += len(text)
    print(f"files={count} file_bytes={file_total}")


if __name__ == "__main__":
    main()
