#!/usr/bin/env bash
# The real hand-off under real Wine, timed: the real tolvik (--deliver-now) fetches one message
# from a private one-shot POP3 server on loopback and hands it to the Windows stand-in CyberLoad
# (tests/support/cyberload_win32.c) in a private Wine prefix, on a private Xvfb with openbox.
# Prints, per run, the seconds from the trigger to the stand-in's first key and to its end, and
# what it received.
#   bench/wine_handoff.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
runs=${2:-1}
tolvik="$build/bin/tolvik"
standin="$build/tests/end_to_end/win32/CyberLoad.exe"
for need in "$tolvik" "$standin"; do [[ -x $need || -f $need ]] || { echo "missing: $need" >&2; exit 1; }; done
for tool in wine Xvfb openbox python3; do command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }; done

work=$(mktemp -d /tmp/tolvik-wine-bench.XXXXXX)
pids=()
cleanup() {
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.1; done
display=$(cat "$work/display")
export DISPLAY=":$display"
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
wineboot -i >/dev/null 2>&1
wineserver -w
export HOME="$work/home" XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$work/bin" "$work/cl/local_files/user_files"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$tolvik" "$work/bin/tolvik"
cp "$standin" "$work/cl/CyberLoad.exe"

# One session per run: the greeting, then one reply per command, then the connection closes.
cat >"$work/pop3.py" <<'PY'
import socket, sys
mail = b"From: ann@example.org\r\nTo: bob@example.org\r\nSubject: Timed\r\n\r\nHello\r\n"
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
print(server.getsockname()[1], flush=True)
for _ in range(int(sys.argv[1])):
    peer, _ = server.accept()
    peer.sendall(b"+OK ready\r\n")
    for line in peer.makefile("rb"):
        command = line.strip().upper()
        if command.startswith(b"STAT"): peer.sendall(b"+OK 1 %d\r\n" % len(mail))
        elif command.startswith(b"LIST"): peer.sendall(b"+OK\r\n1 %d\r\n.\r\n" % len(mail))
        elif command.startswith(b"RETR"): peer.sendall(b"+OK\r\n" + mail + b".\r\n")
        elif command.startswith(b"QUIT"):
            peer.sendall(b"+OK bye\r\n")
            break
        else: peer.sendall(b"+OK\r\n")
    peer.close()
PY
python3 "$work/pop3.py" "$runs" >"$work/port" &
pids+=($!)
for _ in $(seq 50); do [[ -s $work/port ]] && break; sleep 0.1; done
cat >"$work/bin/tolvik.ini" <<INI
[cl]
LOC=$work/cl/
[time]
HOUR=3
MIN=00
AMPM=AM
[mail]
SERVER=127.0.0.1
PORT=$(cat "$work/port")
USER=bob
PASS=s3cret
INI

now() { date +%s.%N; }
echo "| run | trigger to first key | trigger to CyberLoad's end | keys received | closed |"
echo "|---|---|---|---|---|"
for run in $(seq "$runs"); do
  log="$work/cyberload-$run.log"
  export CYBERLOAD_WIN32_LOG=$log
  start=$(now)
  "$work/bin/tolvik" --deliver-now >"$work/tolvik-$run.log" 2>&1 &
  tolvik_pid=$!
  first="" end=""
  for _ in $(seq 2400); do  # at most 120 s
    [[ -z $first ]] && grep -q '^keydown' "$log" 2>/dev/null && first=$(now)
    grep -q '^ended' "$log" 2>/dev/null && { end=$(now); break; }
    sleep 0.05
  done
  kill "$tolvik_pid" 2>/dev/null || true
  wait "$tolvik_pid" 2>/dev/null || true
  keys=$(grep -c '^keydown' "$log" || true)
  closed=$(grep -q '^close' "$log" && echo yes || echo no)
  printf '| %d | %s | %s | %s | %s |\n' "$run" \
    "$( [[ -n $first ]] && echo "$first - $start" | bc || echo none)" \
    "$( [[ -n $end ]] && echo "$end - $start" | bc || echo none)" "$keys" "$closed"
  WINEPREFIX="$work/prefix" wineserver -w
done
