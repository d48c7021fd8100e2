#!/usr/bin/env bash
# The full-size mailbox: our engine (session_bench) against a private Dovecot holding 32767
# messages, one holding 1000 of the same size (the time per message of the two must be within
# 1.3 x: linear), and one holding a single 50 MB message; the floor client beside it on each.
#
#   bench/full_mailbox.sh [BUILD_DIR [ROUNDS]]      (default build-release, 3)
#
# MAILBOXES="COUNTxSIZE ..." overrides the mailboxes (default "1000x1024 32767x1024 1x52428800").
# Exit status 1 when any session failed; the targets are reported, not enforced.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-release}
rounds=${2:-3}

"$root/scripts/install-deps.sh" time python3
scratch_name=tolvik-full-mailbox
# shellcheck source=pop3_bench_lib.sh
source "$root/bench/pop3_bench_lib.sh"

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at start; $rounds rounds after one warm-up" >&2
for box in ${MAILBOXES:-1000x1024 32767x1024 1x52428800}; do
  mailbox_start "$box" "${box%x*}" "${box#*x}"
  for ((round = 0; round <= rounds; round++)); do
    run_ours "$round"
    run_floor "$round"
  done
  mailbox_stop
done
echo "load $(cut -d' ' -f1-3 /proc/loadavg) at end" >&2
echo
python3 "$root/bench/summarize.py" full "$results"
exit "$failed"
