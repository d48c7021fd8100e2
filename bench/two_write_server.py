#!/usr/bin/env python3
"""A small POP3 server on 127.0.0.1 that answers RETR as the servers that write a reply in two
pieces do: the status line in one write, the message in a second, Nagle left on (the default).

    two_write_server.py COUNT SIZE [one|two]     prints "port=N" once it listens

One account (any user, any password), COUNT messages of about SIZE bytes, dot-stuffed. "one"
writes each reply at once, for comparison. No CAPA (one command at a time); serves sessions
until killed.
"""
import socket
import sys
import threading


def make_messages(count, size):
    messages = []
    for k in range(1, count + 1):
        head = f"From: Sender {k} <s{k}@example.org>\r\nTo: bob@example.org\r\nSubject: Message {k}\r\n\r\n"
        line = "." + "x" * 70 + "\r\n"
        body = line * max(1, (size - len(head)) // len(line))
        stuffed = (head + body).replace("\r\n.", "\r\n..")
        messages.append(stuffed.encode())
    return messages


def serve_client(conn, messages, two_writes):
    def send(data):
        conn.sendall(data)

    with conn, conn.makefile("rb") as lines:
        send(b"+OK ready\r\n")
        for raw in lines:
            words = raw.decode(errors="replace").strip().split()
            command = words[0].upper() if words else ""
            if command in ("USER", "PASS", "NOOP"):
                send(b"+OK\r\n")
            elif command == "STAT":
                send(f"+OK {len(messages)} {sum(map(len, messages))}\r\n".encode())
            elif command == "LIST":
                listing = "".join(f"{k} {len(m)}\r\n" for k, m in enumerate(messages, 1))
                send(f"+OK {len(messages)} messages\r\n{listing}.\r\n".encode())
            elif command == "UIDL":
                listing = "".join(f"{k} uid-{k}\r\n" for k in range(1, len(messages) + 1))
                send(f"+OK\r\n{listing}.\r\n".encode())
            elif command == "RETR" and len(words) == 2 and words[1].isdigit() and 1 <= int(words[1]) <= len(messages):
                message = messages[int(words[1]) - 1]
                status = f"+OK {len(message)} octets\r\n".encode()
                if two_writes:
                    send(status)
                    send(message + b".\r\n")
                else:
                    send(status + message + b".\r\n")
            elif command == "QUIT":
                send(b"+OK bye\r\n")
                return
            else:
                send(b"-ERR unknown command\r\n")


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    messages = make_messages(int(sys.argv[1]), int(sys.argv[2]))
    two_writes = (sys.argv[3] if len(sys.argv) == 4 else "two") == "two"
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(f"port={listener.getsockname()[1]}", flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve_client, args=(conn, messages, two_writes), daemon=True).start()


if __name__ == "__main__":
    main()
