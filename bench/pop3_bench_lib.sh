# shellcheck shell=bash disable=SC2034,SC2154
# (Checked on its own, the variables it shares with its caller look unset or unused.)
# Shared by the session benchmarks (session_bench.sh, session_tls_bench.sh, full_mailbox.sh,
# distance_bench.sh, ...): a private Dovecot per mailbox, the clients timed as whole processes,
# and the checks that every session retrieved all and deleted none.
# Sourced, not run. Expects: $root (the repository), $build (the build folder, absolute or in
# $root), $scratch_name (the scratch folder's name under /tmp, which Dovecot's mail user "nobody"
# can reach). Sets $bin (the folder of the bench programs), builds them as the tree is now
# (configuring a Release build first when there is none) and makes $work.

[[ $build = /* ]] || build=$root/$build
bin=$build/bench
[[ -f $build/build.ninja ]] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target session_bench pop3_floor_client >&2

work=$(mktemp -d "/tmp/$scratch_name.XXXXXX")
chmod 755 "$work"
failed=0
listener_pid=
cleanup() {
  stop_listener
  for dir in "$work"/dovecot-*; do [[ -d $dir ]] && "$root/tests/support/dovecot_fixture.sh" stop "$dir"; done
  # RESULTS_COPY=FILE keeps the rows of the runs.
  [[ -z ${RESULTS_COPY:-} || ! -f $results ]] || cp "$results" "$RESULTS_COPY"
  rm -rf "$work"
}
trap cleanup EXIT

# start_listener COMMAND...: runs in the background a program that prints "port=N" once it
# listens (the delay proxy, the two-write server); sets $port to N. One at a time.
start_listener() {
  "$@" >"$work/listener.out" 2>"$work/listener.err" &
  listener_pid=$!
  for _ in $(seq 100); do
    grep -q '^port=' "$work/listener.out" 2>/dev/null && break
    sleep 0.05
  done
  port=$(sed -n 's/^port=//p' "$work/listener.out")
  [[ -n $port ]] || { echo "$1 $2 did not start listening:" >&2; cat "$work/listener.err" >&2; exit 1; }
}
stop_listener() {
  [[ -n $listener_pid ]] || return 0
  kill "$listener_pid" 2>/dev/null || true
  wait "$listener_pid" 2>/dev/null || true
  listener_pid=
}

fixture=$root/tests/support/dovecot_fixture.sh
pop_user=tolvik
pop_pass=secret
results=$work/results.tsv
: >"$results"

# mailbox_start NAME COUNT SIZE [CERTIFICATE]: a fresh server holding COUNT messages of about SIZE
# bytes; with CERTIFICATE (see dovecot_fixture.sh) also speaking TLS, on $server/tls_port.
mailbox_start() {
  local name=$1 count=$2 size=$3 made
  server=$work/dovecot-$name
  "$fixture" start "$server" "$pop_user" "$pop_pass" ${4:+"$4"}
  port=$(<"$server/port")
  made=$(python3 "$root/bench/make_mailbox.py" "$server/Maildir/cur" "$count" "$size")
  file_bytes=${made##*file_bytes=}
  mailbox=$name
  mail_count=$count
  sessions=0
  echo "mailbox $name: $count x $size bytes, $file_bytes bytes in files, Dovecot on 127.0.0.1:$port" >&2
}

# Every session retrieved all messages and deleted none, and the Maildir is as it was made.
mailbox_stop() {
  local logged retr_all deleted files
  logged=$(grep -c 'Disconnected: Logged out' "$server/dovecot.log" || true)
  retr_all=$(grep 'Disconnected: Logged out' "$server/dovecot.log" | grep -c "retr=$mail_count/" || true)
  deleted=$(grep 'Disconnected: Logged out' "$server/dovecot.log" | grep -vc ' del=0/' || true)
  files=$(find "$server/Maildir/cur" -type f | wc -l)
  echo "mailbox $mailbox: $sessions sessions, server saw $logged logouts, $retr_all with all $mail_count retrieved, $deleted with a deletion; $files files left" >&2
  if ((logged != sessions || retr_all != sessions || deleted != 0 || files != mail_count)); then
    echo "FAILED: a session did not retrieve the whole mailbox, or one deleted mail" >&2
    failed=1
  fi
  "$fixture" stop "$server"
}

# timed CLIENT ROUND COMMAND...: runs it under GNU time; rounds from 1 on (0 is the warm-up, not
# kept) go into the results as: mailbox client round wall user sys peak_kB exit [key=value
# figures the program printed].
timed() {
  local client=$1 round=$2 out=$work/out.txt times=$work/time.txt status=0 t0 t1
  shift 2
  t0=$(date +%s%N)
  /usr/bin/time -f '%U %S %M' -o "$times" "$@" >"$out" 2>"$work/err.txt" || status=$?
  t1=$(date +%s%N)
  sessions=$((sessions + 1))
  if ((status != 0)); then
    echo "FAILED: $client exited with $status on $mailbox:" >&2
    tail -5 "$work/err.txt" >&2
    failed=1
  fi
  ((round > 0)) || return 0
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$mailbox" "$client" "$round" \
    "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')" "$(tail -1 "$times" | tr ' ' '\t')" "$status" \
    "$(grep -hE '^(session_bench|pop3_floor_client): ' "$out" | tail -1 | cut -d: -f2-)" >>"$results"
}

mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
# run_ours ROUND [NAME [OPTION...]]: our session as client NAME (default "ours"), the options
# passed to session_bench; OURS_EXPECTED overrides the count it must find. Each client goes to
# $port: `port=N run_ours ...` for another.
run_ours() {
  local round=$1 name=${2:-ours}
  shift $(($# < 2 ? $# : 2))
  timed "$name" "$round" env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime" \
    "$bin/session_bench" 127.0.0.1 "$port" "$pop_user" "$pop_pass" "${OURS_EXPECTED:-$mail_count}" ${LOOP:+--$LOOP} "$@"
}
# run_floor ROUND [NAME [OPTION...]]: the floor client as NAME (default "floor"), the options
# passed to pop3_floor_client.
run_floor() {
  local round=$1 name=${2:-floor}
  shift $(($# < 2 ? $# : 2))
  timed "$name" "$round" "$bin/pop3_floor_client" 127.0.0.1 "$port" "$pop_user" "$pop_pass" "$mail_count" "$@"
}

# The peers in keep mode, with private configuration and state.
# run_mpop ROUND [NAME [TLS_LINES]]: mpop as NAME (default "mpop"), plain unless TLS_LINES (its
# configuration's tls lines) say otherwise; MPOP_ONLY_NEW=on for only the mail its uidls file
# ($work/peer-home/uidls) does not name. Each run delivers into an mbox of its own, removed after
# it: mpop locks the mbox, so two runs sharing /dev/null wait for each other or fail (exit 74).
run_mpop() {
  local home=$work/peer-home rc=$work/mpoprc mbox
  mkdir -p "$home"
  mbox=$(mktemp "$work/mpop-XXXXXX.mbox")
  cat >"$rc" <<EOF
defaults
${3:-tls off}
auth user
keep on
only_new ${MPOP_ONLY_NEW:-off}
received_header off
uidls_file $home/uidls
delivery mbox $mbox
account default
host 127.0.0.1
port $port
user $pop_user
password $pop_pass
EOF
  chmod 600 "$rc"
  timed "${2:-mpop}" "$1" env HOME="$home" mpop -q -C "$rc" default
  rm -f "$mbox"
}

run_fetchmail() {
  local home=$work/peer-home rc=$work/fetchmailrc
  mkdir -p "$home"
  cat >"$rc" <<EOF
set no syslog
poll 127.0.0.1 protocol pop3 port $port auth password
  user "$pop_user" password "$pop_pass" is "$(id -un)" here
  keep fetchall no rewrite
EOF
  chmod 600 "$rc"
  # No STARTTLS attempt; BSMTP into /dev/null: no process per message, nothing written.
  timed fetchmail "$1" env HOME="$home" FETCHMAILHOME="$home" fetchmail -f "$rc" --nodetach --keep --fetchall \
    --sslproto '' --bsmtp /dev/null
}
