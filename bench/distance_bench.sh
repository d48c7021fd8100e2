#!/usr/bin/env bash
# The session at a distance: on each mailbox, the same private Dovecot reached directly (0 ms)
# and through bench/delay_proxy.py at each round trip, our session pipelined ([mail]
# PIPELINING=1, client "ours") and one command at a time (client "ours1"), beside the floor
# client, mpop and fetchmail, then a table of medians and ratios.
#
#   bench/distance_bench.sh [BUILD_DIR [ROUNDS [SLOW_ROUNDS]]]   (default build-release, 3, 1)
#
# MAILBOXES="COUNTxSIZE ..." (default "200x4096 2000x2048 20x2097152"), RTTS="ms ..." (default
# "0 10 40"). ROUNDS rounds of every client, but at a round trip above 0 the clients that send
# one command at a time (ours1, floor, fetchmail) run SLOW_ROUNDS rounds (2000 messages at 40 ms
# take them 80 s and more each). One warm-up round at 0 ms (Dovecot builds its index).
# Exit status 1 when any session failed; the targets are reported, not enforced.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-release}
rounds=${2:-3}
slow_rounds=${3:-1}

"$root/scripts/install-deps.sh" fetchmail mpop time python3
scratch_name=tolvik-distance-bench
# shellcheck source=pop3_bench_lib.sh
source "$root/bench/pop3_bench_lib.sh"

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at start" >&2
for rtt in ${RTTS:-0 10 40}; do
  ((rtt == 0)) || python3 "$root/bench/delay_proxy.py" --check "$rtt" >&2 || failed=1
done
for box in ${MAILBOXES:-200x4096 2000x2048 20x2097152}; do
  mailbox_start "$box" "${box%x*}" "${box#*x}"
  direct_port=$port
  for rtt in ${RTTS:-0 10 40}; do
    mailbox="$box@${rtt}ms"
    port=$direct_port
    ((rtt == 0)) || start_listener python3 "$root/bench/delay_proxy.py" "$rtt" "$direct_port"
    first=$((rtt == 0 ? 0 : 1))
    for ((round = first; round <= rounds; round++)); do
      run_ours "$round" ours --pipelining
      run_mpop "$round"
      if ((rtt == 0 || round <= slow_rounds)); then
        run_ours "$round" ours1
        run_floor "$round"
        run_fetchmail "$round"
      fi
    done
    stop_listener
    echo "  $mailbox done, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  done
  mailbox="$box"
  mailbox_stop
done
echo "load $(cut -d' ' -f1-3 /proc/loadavg) at end" >&2
echo
python3 "$root/bench/summarize.py" distance "$results"
exit "$failed"
