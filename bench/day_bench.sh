#!/usr/bin/env bash
# Memory of whole delivery days (day_bench) against private Dovecots on 127.0.0.1: one message
# of each of SIZES MB, each in a fresh process; then, in one long-running process each, a day of
# 200 MB (one message, and 50 of 4 MB) followed by two small days (20 messages of 10 KB); last,
# the largest size again with [mail] PIPELINING=1 (the framed session).
#
#   bench/day_bench.sh [BUILD_DIR]      (default build-release)
#
# SIZES="64 128 256" overrides the sizes. The targets (peak at most 2 x S + 50 MB, a small day
# after a big one under 80 MB) are reported, not enforced; exit status 1 when a day failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-release}
[[ $build = /* ]] || build=$root/$build
if [[ ! -x $build/bench/day_bench ]]; then
  [[ -f $build/build.ninja ]] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build" --target day_bench
fi
"$root/scripts/install-deps.sh" python3

fixture=$root/tests/support/dovecot_fixture.sh
work=$(mktemp -d /tmp/tolvik-day-bench.XXXXXX)
chmod 755 "$work"
cleanup() {
  for dir in "$work"/dovecot-*; do [[ -d $dir ]] && "$fixture" stop "$dir"; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"

# serve NAME COUNT SIZE: prints the port of a fresh server holding COUNT messages of SIZE bytes.
serve() {
  local dir=$work/dovecot-$1
  "$fixture" start "$dir" tolvik secret >&2
  python3 "$root/bench/make_mailbox.py" "$dir/Maildir/cur" "$2" "$3" >&2
  cat "$dir/port"
}

failed=0
days() {
  local options=()
  [[ $1 == --pipelining ]] && options=("$1") && shift
  echo "days: ${options[*]} $* (load $(cut -d' ' -f1-3 /proc/loadavg))"
  env XDG_RUNTIME_DIR="$work/runtime" "$build/bench/day_bench" "${options[@]}" 127.0.0.1 tolvik secret "$@" || failed=1
}

small=$(serve small 20 10240)
for mb in ${SIZES:-64 128 256}; do
  largest=$(serve "one-$mb" 1 $((mb << 20)))
  days "$largest:1"
done
days "$(serve one-200 1 $((200 << 20))):1" "$small:20" "$small:20"
days "$(serve fifty-4 50 $((4 << 20))):50" "$small:20" "$small:20"
days --pipelining "$largest:1" "$small:20"
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at end"
((failed == 0))
