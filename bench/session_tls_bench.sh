#!/usr/bin/env bash
# Sessions over TLS beside plain ones: on each mailbox, on one private Dovecot with a certificate
# of a throw-away authority, our engine in a plain session (its plain port) and over TLS from the
# first byte (its TLS port), the floor client both ways, and mpop over TLS and plain; then the
# same sessions of ours and the floor's with pipelining; round after round, then tables of
# medians and ratios.
#
#   bench/session_tls_bench.sh [BUILD_DIR [ROUNDS]]      (default build-release, 5)
#
# MAILBOXES="COUNTxSIZE ..." overrides the mailboxes (default "2000x2048 50x1048576");
# PIPELINING=0 leaves the pipelined sessions out.
# Exit status 1 when any session failed; the targets are reported, not enforced.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-release}
rounds=${2:-5}

"$root/scripts/install-deps.sh" mpop time python3 openssl
scratch_name=tolvik-session-tls-bench
# shellcheck source=pop3_bench_lib.sh
source "$root/bench/pop3_bench_lib.sh"

bash "$root/tests/support/test_certificates.sh" "$work/certificates"
certificate=$work/certificates/good
authority=$work/certificates/ca.pem

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at start; $rounds rounds after one warm-up" >&2
for box in ${MAILBOXES:-2000x2048 50x1048576}; do
  mailbox_start "$box" "${box%x*}" "${box#*x}" "$certificate"
  tls_port=$(<"$server/tls_port")
  for ((round = 0; round <= rounds; round++)); do
    run_ours "$round"
    port=$tls_port run_ours "$round" tls --tls=on --cafile="$authority"
    run_floor "$round"
    port=$tls_port run_floor "$round" floor-tls --tls="$authority"
    port=$tls_port run_mpop "$round" mpop-tls "tls on
tls_starttls off
tls_trust_file $authority"
    run_mpop "$round"
    if [[ ${PIPELINING:-1} = 1 ]]; then
      run_ours "$round" pipelining --pipelining
      port=$tls_port run_ours "$round" tls-pipelining --tls=on --cafile="$authority" --pipelining
      run_floor "$round" floor-pipelining --pipelining
      port=$tls_port run_floor "$round" floor-tls-pipelining --tls="$authority" --pipelining
    fi
  done
  mailbox_stop
done
echo "load $(cut -d' ' -f1-3 /proc/loadavg) at end" >&2
echo
python3 "$root/bench/summarize.py" tls "$results"
exit "$failed"
