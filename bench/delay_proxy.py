#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that adds a round trip: every chunk read from one side is written
to the other half the round trip after it was read, in both directions, order kept.

    delay_proxy.py RTT_MS TARGET_PORT [LISTEN_PORT]   prints "port=N" once it listens
    delay_proxy.py --check RTT_MS                     measures its own round trip, exit 1 when
                                                      the median is not within 10 % of RTT_MS
"""
import asyncio
import socket
import statistics
import sys
import time

CHUNK = 1 << 18


async def pump(reader, writer, delay):
    """Forwards reader to writer, each chunk `delay` seconds after its arrival."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def read_side():
        while True:
            data = await reader.read(CHUNK)
            queue.put_nowait((loop.time() + delay, data))
            if not data:
                return

    async def write_side():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                try:
                    writer.write_eof()
                except OSError:
                    pass
                return
            writer.write(data)
            await writer.drain()

    try:
        await asyncio.gather(read_side(), write_side())
    except (ConnectionError, OSError):
        pass


async def serve(rtt, target_port, listen_port=0, ready=None):
    delay = rtt / 2

    async def on_client(client_reader, client_writer):
        client_writer.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        server_writer.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        await asyncio.gather(pump(client_reader, server_writer, delay), pump(server_reader, client_writer, delay))
        for w in (client_writer, server_writer):
            w.close()

    server = await asyncio.start_server(on_client, "127.0.0.1", listen_port)
    port = server.sockets[0].getsockname()[1]
    if ready:
        ready(port)
    else:
        print(f"port={port}", flush=True)
    async with server:
        await server.serve_forever()


async def check(rtt_ms):
    """Ping-pong of small messages through the proxy to an echo server."""
    asyncio.get_running_loop().set_exception_handler(lambda loop, context: None)  # tasks cut off at the end
    async def echo(reader, writer):
        while data := await reader.read(CHUNK):
            writer.write(data)
            await writer.drain()
        writer.close()

    echo_server = await asyncio.start_server(echo, "127.0.0.1", 0)
    echo_port = echo_server.sockets[0].getsockname()[1]
    ready = asyncio.get_running_loop().create_future()
    proxy = asyncio.create_task(serve(rtt_ms / 1000, echo_port, 0, ready.set_result))
    port = await ready
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    writer.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    trips = []
    for _ in range(20):
        t0 = time.monotonic()
        writer.write(b"ping\r\n")
        await writer.drain()
        await reader.readexactly(6)
        trips.append((time.monotonic() - t0) * 1000)
    writer.close()
    proxy.cancel()
    echo_server.close()
    median = statistics.median(trips)
    ok = abs(median - rtt_ms) <= 0.1 * rtt_ms if rtt_ms > 0 else median < 1
    print(f"delay_proxy check: asked {rtt_ms} ms, round trip median {median:.2f} ms "
          f"(min {min(trips):.2f}, max {max(trips):.2f}) {'within 10 %' if ok else 'NOT within 10 %'}")
    return ok


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == "--check":
        sys.exit(0 if asyncio.run(check(float(args[1]))) else 1)
    if len(args) not in (2, 3):
        sys.exit(__doc__)
    try:
        asyncio.run(serve(float(args[0]) / 1000, int(args[1]), int(args[2]) if len(args) == 3 else 0))
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
