#!/usr/bin/env bash
# Servers that write a reply in two pieces: bench/two_write_server.py writes the status line of
# each RETR reply and the message as two writes, Nagle on; beside it the same server writing
# each reply at once. Our session (one command at a time, the server offers no pipelining), the
# same session with bench/no_quickack.c preloaded (TCP_QUICKACK set on connect only:
# "ours-no-rearm"; never: "ours-no-quickack") and the floor client (which does not set
# TCP_QUICKACK) on each, ROUNDS rounds after one warm-up.
#
#   bench/two_write_bench.sh [BUILD_DIR [ROUNDS]]      (default build-release, 5)
#
# COUNT (default 294) messages of SIZE (default 4096) bytes. Target: our time per message with
# two writes within 2 x of one write (reported, not enforced).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-release}
rounds=${2:-5}
count=${COUNT:-294}
size=${SIZE:-4096}

"$root/scripts/install-deps.sh" time python3
scratch_name=tolvik-two-write-bench
# shellcheck source=pop3_bench_lib.sh
source "$root/bench/pop3_bench_lib.sh"

shim=$work/no_quickack.so
cc -shared -fPIC -O2 -o "$shim" "$root/bench/no_quickack.c" -ldl

mail_count=$count
sessions=0
for writes in one two; do
  start_listener python3 "$root/bench/two_write_server.py" "$count" "$size" "$writes"
  mailbox="${count}x${size} ${writes} write(s)"
  for ((round = 0; round <= rounds; round++)); do
    run_ours "$round"
    # The same session with TCP_QUICKACK set on connect only, then with none at all.
    NO_QUICKACK=rearm LD_PRELOAD=$shim run_ours "$round" ours-no-rearm
    NO_QUICKACK=all LD_PRELOAD=$shim run_ours "$round" ours-no-quickack
    run_floor "$round"
  done
  stop_listener
done
python3 "$root/bench/summarize.py" two-write "$results"
exit "$failed"
