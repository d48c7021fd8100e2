#!/usr/bin/env bash
# The session benchmark: on each mailbox, on the same private Dovecot, one whole session of our
# engine (session_bench), of the one-command-at-a-time floor (pop3_floor_client), of mpop and
# of fetchmail (both in keep mode), round after round, then a table of medians and ratios.
#
#   bench/session_bench.sh [BUILD_DIR [ROUNDS]]      (default build-release, 5)
#
# MAILBOXES="COUNTxSIZE ..." overrides the mailboxes (default "2000x2048 50x1048576 20000x1024");
# LOOP=exec runs our session under QCoreApplication::exec() instead of the pause routine.
# Exit status 1 when any session failed; the targets are reported, not enforced.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-release}
rounds=${2:-5}

"$root/scripts/install-deps.sh" fetchmail mpop time python3
scratch_name=tolvik-session-bench
# shellcheck source=pop3_bench_lib.sh
source "$root/bench/pop3_bench_lib.sh"

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at start; $rounds rounds after one warm-up" >&2
for box in ${MAILBOXES:-2000x2048 50x1048576 20000x1024}; do
  mailbox_start "$box" "${box%x*}" "${box#*x}"
  for ((round = 0; round <= rounds; round++)); do
    run_ours "$round"
    run_floor "$round"
    run_mpop "$round"
    run_fetchmail "$round"
  done
  mailbox_stop
done
echo "load $(cut -d' ' -f1-3 /proc/loadavg) at end" >&2
echo
python3 "$root/bench/summarize.py" peers "$results"
exit "$failed"
