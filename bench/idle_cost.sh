#!/usr/bin/env bash
# What tolvik costs while it waits for its time: CPU share of one core and wake-ups a second,
# measured from /proc over a minute on a real (virtual) display, the announcement dismissed.
#   bench/idle_cost.sh [build/bin] [seconds]
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
seconds=${2:-60}
command -v xdotool >/dev/null || scripts/install-deps.sh xdotool
command -v Xvfb >/dev/null || { echo "Xvfb is missing: run make test once" >&2; exit 1; }

work=$(mktemp -d)
cleanup() { kill "${tolvik:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=":$(cat "$work/display")"
export DISPLAY

# A copy of the program beside a settings file of its own; the hour is far from now.
cp "$bin/tolvik" "$work/"
hour=$(( ($(date +%-H) + 6) % 12 + 1 ))
printf '[time]\r\nHOUR=%s\r\nMIN=00\r\nAMPM=AM\r\n' "$hour" >"$work/tolvik.ini"
"$work/tolvik" &
tolvik=$!
for _ in $(seq 50); do xdotool search --name '^Tolvik Loaded' >/dev/null 2>&1 && break; sleep 0.1; done
xdotool search --name '^Tolvik Loaded' windowactivate --sync key Return >/dev/null 2>&1 || true
sleep 2

# CPU time in nanoseconds, of all the process's threads.
read_cpu() { cat /proc/$tolvik/task/*/schedstat | awk '{s += $1} END {printf "%d", s}'; }
read_switches() { cat /proc/$tolvik/task/*/status | awk '/^voluntary_ctxt_switches|^nonvoluntary_ctxt_switches/ {s += $2} END {print s}'; }
cpu0=$(read_cpu); sw0=$(read_switches)
sleep "$seconds"
cpu1=$(read_cpu); sw1=$(read_switches)

awk -v c=$((cpu1 - cpu0)) -v s="$seconds" -v w=$((sw1 - sw0)) 'BEGIN {
  printf "waiting %d s: CPU %.4f %% of one core, %.2f wake-ups/s\n", s, 100 * c / 1e9 / s, w / s }'
