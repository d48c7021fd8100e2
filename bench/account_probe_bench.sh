#!/usr/bin/env bash
# The setup's Test against private Dovecots, timed: a plain one and a secure one (STLS on its
# port, TLS on its tls_port, a certificate of a throw-away authority), the Test's kinds of
# answer each ROUNDS times after a warm-up; then a table of each case's median and slowest.
#
#   bench/account_probe_bench.sh [BUILD_DIR [ROUNDS]]      (default build-release, 10)
#
# A wrong password waits out Dovecot's failure delay, which grows with each failure from one
# address: its rows show that delay, not the Test's. Exit status 1 when a Test gave no report.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-release}
rounds=${2:-10}
[[ $build = /* ]] || build=$root/$build
[[ -f $build/build.ninja ]] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target account_probe_bench >&2
bench=$build/bench/account_probe_bench
fixture=$root/tests/support/dovecot_fixture.sh

work=$(mktemp -d /tmp/tolvik-probe-bench.XXXXXX)
chmod 755 "$work"
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  for dir in "$work"/plain "$work"/secure; do [[ -d $dir ]] && "$fixture" stop "$dir"; done
  rm -rf "$work"
}
trap cleanup EXIT

bash "$root/tests/support/test_certificates.sh" "$work/certificates"
"$fixture" start "$work/plain" bench b3nch-word >/dev/null
"$fixture" start "$work/secure" bench b3nch-word "$work/certificates/good" >/dev/null
plain=$(<"$work/plain/port")
starttls=$(<"$work/secure/port")
tls=$(<"$work/secure/tls_port")
ca=$work/certificates/ca.pem
for n in 1 2 3; do
  printf 'From: ann@example.org\nSubject: %s\n\nOne line\n' "$n" >"$work/plain/Maildir/cur/100000000$n.b$n:2,"
  chmod 644 "$work/plain/Maildir/cur/100000000$n.b$n:2,"
done
closed=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at start; $rounds rounds after one warm-up" >&2
failed=0
printf '%-34s %9s %9s  %s\n' case median slowest "the box"
run() {  # run NAME SERVER PORT PASSWORD SECURITY CAFILE [LIMIT]
  local name=$1 out
  shift
  if ! out=$("$bench" "$1" "$2" bench "$3" "$4" "$5" "$rounds" ${6:+"$6"}); then
    failed=1
    printf '%-34s no report\n' "$name"
    return
  fi
  sort -n <<<"$out" | awk -F'\t' -v name="$name" '
    { t[NR] = $1; text = $2 }
    END { printf "%-34s %8.3fs %8.3fs  %s\n", name, t[int((NR + 1) / 2)], t[NR], text }'
}
run "plain, signed in" 127.0.0.1 "$plain" b3nch-word none ""
run "STARTTLS, signed in" localhost "$starttls" b3nch-word starttls "$ca"
run "TLS, signed in" localhost "$tls" b3nch-word tls "$ca"
run "TLS, authority not trusted" localhost "$tls" b3nch-word tls ""
run "TLS on the plain port" 127.0.0.1 "$plain" b3nch-word tls ""
run "STARTTLS on the plain port" 127.0.0.1 "$plain" b3nch-word starttls ""
run "nothing listening" 127.0.0.1 "$closed" b3nch-word none ""
run "wrong password" 127.0.0.1 "$plain" not-it none ""
echo "load $(cut -d' ' -f1-3 /proc/loadavg) at end" >&2
exit "$failed"
