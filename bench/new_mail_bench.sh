#!/usr/bin/env bash
# New mail only in a full mailbox: a private Dovecot holding COUNT messages, reached through
# bench/delay_proxy.py at RTT ms, a delivered record naming all but the last NEW of them; our
# session with [mail] NEWONLY=1 must find NEW messages. Pipelined ("new-pipelined") and one
# command at a time ("new-one"), beside mpop with only_new on and a uidls file naming the same
# ids ("mpop-new"), ROUNDS rounds each after one warm-up.
#
#   bench/new_mail_bench.sh [BUILD_DIR [ROUNDS]]       (default build-release, 5)
#
# COUNT (default 20000), SIZE (1024), NEW (3), RTT (40). Targets: the session under 1 s, peak
# RSS under 60 MB (reported, not enforced). Exit status 1 when any session failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-release}
rounds=${2:-5}
count=${COUNT:-20000}
size=${SIZE:-1024}
new=${NEW:-3}
rtt=${RTT:-40}

"$root/scripts/install-deps.sh" time python3 mpop
scratch_name=tolvik-new-mail-bench
# shellcheck source=pop3_bench_lib.sh
source "$root/bench/pop3_bench_lib.sh"

mailbox_start "${count}x${size}" "$count" "$size"
direct_port=$port
python3 "$root/bench/delay_proxy.py" --check "$rtt" >&2 || failed=1
start_listener python3 "$root/bench/delay_proxy.py" "$rtt" "$direct_port"

# The record: the server's ids (asked directly), all but the last $new, in the file of the
# account as our session names it (user, server and the proxy's port).
export XDG_STATE_HOME=$work/state
mkdir -p "$XDG_STATE_HOME/tolvik"
# mpop's uidls file names the same ids (its own format: a heading line, the ids sorted); a copy
# goes in place before each of its runs, as a run adds the new ones to it.
mpop_uidls=$work/mpop-uidls
python3 - "$direct_port" "$pop_user" "$pop_pass" "$new" "$XDG_STATE_HOME/tolvik/${pop_user}_127.0.0.1_${port}.delivered" "$mpop_uidls" <<'PY'
import poplib, sys
port, user, password, new, record, uidls = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], sys.argv[6]
pop = poplib.POP3("127.0.0.1", port)
pop.user(user)
pop.pass_(password)
ids = [line.split()[1].decode() for line in pop.uidl()[1]]
pop.quit()
with open(record, "w") as f:
    f.writelines(i + "\n" for i in ids[:-new])
with open(uidls, "w") as f:
    f.write(f" {len(ids) - new} 127.0.0.1 {user}\n")
    f.writelines(i + "\n" for i in sorted(ids[:-new]))
PY
chmod 600 "$XDG_STATE_HOME/tolvik/"*.delivered
mailbox="${count}x${size}, $new new, @${rtt}ms"
echo "$mailbox: record of $(wc -l <"$XDG_STATE_HOME/tolvik/"*.delivered) ids" >&2

for ((round = 0; round <= rounds; round++)); do
  OURS_EXPECTED=$new run_ours "$round" new-pipelined --new-only --pipelining
  OURS_EXPECTED=$new run_ours "$round" new-one --new-only
  mkdir -p "$work/peer-home" && cp "$mpop_uidls" "$work/peer-home/uidls"
  MPOP_ONLY_NEW=on run_mpop "$round" mpop-new
done
python3 "$root/bench/summarize.py" plain "$results"
# Every session retrieved only the new messages and deleted none.
retr_new=$(grep 'Disconnected: Logged out' "$server/dovecot.log" | grep -c "retr=$new/" || true)
echo "server: $retr_new sessions retrieved $new messages, of $sessions" >&2
((retr_new == sessions)) || failed=1
"$fixture" stop "$server"
exit "$failed"
