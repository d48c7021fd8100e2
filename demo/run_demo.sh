#!/usr/bin/env bash
# The whole daily cycle without an account: a private Dovecot with the sample messages of
# demo/messages, a tolvik.ini for it, and `tolvik --deliver-now` handing the message files to
# the stand-in CyberLoad. Everything lives in one temporary folder (programs, settings, key,
# state, mailbox), removed at the end unless KEEP=1.
#
#   demo/run_demo.sh BUILD_FOLDER
#
# On a desktop (DISPLAY set) it all shows there. Without one, the demo starts its own Xvfb with
# openbox and saves a screenshot of each stage into the temporary folder.
# The settings are a new file's, as tolvik-setup writes one: new mail only, pipelined, and the
# files decoded as text for a person; READABLE=0 has tolvik write them as received instead.
# Exit status 0 when the cycle delivered what the sample mailbox holds.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run_demo.sh BUILD_FOLDER}" && pwd)
tolvik="$build/bin/tolvik"
standin="$build/demo/cyberload_standin"
settings_tool="$build/demo/demo_settings"
for program in "$tolvik" "$standin" "$settings_tool"; do
  [[ -x $program ]] || { echo "demo: $program is missing: build first (make build)" >&2; exit 1; }
done

user=demo
password=demo-$RANDOM$RANDOM
cycle_limit=150  # seconds; the run itself takes about 85 of fixed pauses

# As root, Dovecot reads the mailbox as "nobody", who must reach it: a folder under /tmp.
work=$(mktemp -d /tmp/tolvik-demo.XXXXXX)
chmod 755 "$work"
pids=()
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  bash "$here/../tests/support/dovecot_fixture.sh" stop "$work/pop3" 2>/dev/null || true
  # faketime and Qt leave nothing of ours elsewhere; the temporary folder holds all the rest.
  if [[ ${KEEP:-0} == 1 ]]; then
    echo "Kept: $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

seconds_since() {  # seconds_since NANOSECONDS [NOW]: as "12.3"
  local tenths=$(( (${2:-$(date +%s%N)} - $1) / 100000000 ))
  echo "$((tenths / 10)).$((tenths % 10))"
}
start_ns=$(date +%s%N)
say() { printf '[%6ss] %s\n' "$(seconds_since "$start_ns")" "$*"; }

# Nothing outside the temporary folder: the key, tolvik's state and its lock live in it.
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

say "POP3 server: a private Dovecot on loopback, account \"$user\""
bash "$here/../tests/support/dovecot_fixture.sh" start "$work/pop3" "$user" "$password" >/dev/null
port=$(<"$work/pop3/port")
n=0
for message in "$here"/messages/*.eml; do
  n=$((n + 1))
  name=$(printf '10000000%02d.demo%d:2,' "$n" "$n")
  cp "$message" "$work/pop3/Maildir/cur/$name"
  chmod 644 "$work/pop3/Maildir/cur/$name"
done
say "Mailbox: $n sample messages on 127.0.0.1:$port"

# The programs' folder: tolvik finds tolvik.ini beside itself.
mkdir -p "$work/bin" "$work/CyberLoad/local_files/user_files"
cp "$tolvik" "$work/bin/tolvik"
cp "$standin" "$work/CyberLoad/CyberLoad.exe"
# A valid daily time six hours away, so only --deliver-now delivers during the demo.
hour24=$(( ($(date +%-H) + 6) % 24 ))
ampm=AM; ((hour24 >= 12)) && ampm=PM
hour=$(( hour24 % 12 )); ((hour == 0)) && hour=12
"$settings_tool" "$work/bin/tolvik.ini" 127.0.0.1 "$port" "$user" "$password" "$work/CyberLoad/" "$hour" 00 "$ampm" "${READABLE:-1}"
say "Settings: $work/bin/tolvik.ini (password protected), daily time $hour:00 $ampm"

shots=""
if [[ -z ${DISPLAY:-} ]]; then
  shots="$work/screenshots"
  mkdir -p "$shots"
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
  [[ -s $work/display ]] || { echo "demo: Xvfb did not start" >&2; exit 1; }
  DISPLAY=":$(<"$work/display")"
  export DISPLAY
  openbox >"$work/openbox.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW && break; sleep 0.05; done
  # A tray for tolvik's icon, as a desktop panel has one.
  trayer --edge top --align right --widthtype pixel --width 120 --height 24 --transparent false \
    --tint 0x808080 >"$work/trayer.log" 2>&1 &
  pids+=($!)
  say "No desktop: a private Xvfb $DISPLAY with openbox and trayer; screenshots into $shots"
fi

stage=0
screenshot() {
  [[ -n $shots ]] || return 0
  stage=$((stage + 1))
  local file
  file="$shots/$stage-$1.png"
  import -window root "$file" 2>/dev/null && say "  screenshot: $file"
}

events="$work/cyberload.log"
: >"$events"
export CYBERLOAD_STANDIN_LOG="$events"
# tolvik as an X11 client, whatever the desktop, so the hand-off stays where it can act.
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb} "$work/bin/tolvik" --deliver-now >"$work/tolvik.log" 2>&1 &
tolvik_pid=$!
pids+=("$tolvik_pid")
cycle_start=$(date +%s%N)
say "tolvik --deliver-now started (pid $tolvik_pid): it logs in, retrieves, writes the message files"

wait_for() {  # wait_for PATTERN SECONDS: until a line of the stand-in's log matches
  local deadline=$(( $(date +%s) + $2 ))
  while (( $(date +%s) < deadline )); do
    grep -qE "$1" "$events" && return 0
    kill -0 "$tolvik_pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

sleep 3
screenshot checking-mail
# A slow first session (a loaded machine) is taken by the run's next look, 15 s later.
if wait_for '^started' 120; then
  say "CyberLoad started by tolvik; message files waiting in its folder"
  sleep 2
  screenshot cyberload-started
fi
wait_for '^key space' 60 && { say "The key script is typing into CyberLoad"; screenshot keys; }
if wait_for '^closed' "$cycle_limit"; then
  cycle_end=$(date +%s%N)
  say "CyberLoad closed by tolvik after the transfer"
  sleep 1
  screenshot closed
else
  cycle_end=$(date +%s%N)
  # wait_for gives up early when tolvik has ended: say which it was.
  if kill -0 "$tolvik_pid" 2>/dev/null; then
    say "CyberLoad was not closed within ${cycle_limit}s"
  else
    say "tolvik ended before CyberLoad was closed"
  fi
fi

# The two pictures of the metainfo: the tray's menu while tolvik waits, and the setup dialog.
if [[ -n $shots ]]; then
  panel=$(xdotool search --name '^panel$' 2>/dev/null | head -n 1)
  if [[ -n $panel ]]; then
    # The panel's X, Y and WIDTH; its one icon sits at the right end.
    eval "$(xdotool getwindowgeometry --shell "$panel")"
    xdotool mousemove $((X + WIDTH - 12)) $((Y + 12)) click 3
    sleep 1
    import -window root -crop 240x175+784+0 "$shots/tray.png" 2>/dev/null && say "  screenshot: $shots/tray.png"
    xdotool key Escape
  fi
  cp "$build/bin/tolvik-setup" "$work/bin/tolvik-setup"
  "$work/bin/tolvik-setup" >"$work/setup.log" 2>&1 &
  setup_pid=$!
  pids+=("$setup_pid")
  for _ in $(seq 50); do xdotool search --name '^Tolvik Setup$' >/dev/null 2>&1 && break; sleep 0.1; done
  sleep 0.5
  import -window 'Tolvik Setup' "$shots/setup-dialog.png" 2>/dev/null && say "  screenshot: $shots/setup-dialog.png"
  kill "$setup_pid" 2>/dev/null || true
  if [[ -n ${SCREENSHOTS:-} ]]; then
    mkdir -p "$SCREENSHOTS"
    cp "$shots"/tray.png "$shots"/setup-dialog.png "$SCREENSHOTS"/ 2>/dev/null || true
  fi
fi

retrieved=$(grep -o 'retr=[0-9]*' "$work/pop3/dovecot.log" | tail -1 | cut -d= -f2)
delivered=$(find "$work/CyberLoad/handheld" -name 'email*.txt' 2>/dev/null | wc -l)
left=$(find "$work/CyberLoad/local_files/user_files" -type f | wc -l)
keys=$(sed -n 's/^key //p' "$events" | paste -sd ' ')
note=no
grep -q 'More mail was found' "$work/CyberLoad/handheld/email5.txt" 2>/dev/null && note=yes
key_count=$(grep -c '^key ' "$events" || true)
took=$(seconds_since "$cycle_start" "$cycle_end")

echo
echo "Summary"
# New mail only: the oldest five not delivered before; the others come on the following days.
expected_retrieved=$((n < 5 ? n : 5))
echo "  Messages retrieved: ${retrieved:-0} of $n (new mail only: the first five not delivered before)"
echo "  Files delivered: $delivered"
for file in "$work/CyberLoad/handheld"/email*.txt; do
  [[ -f $file ]] || continue
  # The start of each file, in the handheld's character set, its CR line ends shown as " | ".
  echo "    $(basename "$file"): $(head -c 400 "$file" | iconv -c -f WINDOWS-1252 -t UTF-8 | tr -d '\n' |
    sed 's/\r\r*/ | /g' | cut -c1-110)"
done
echo "  Files left in user_files: $left"
echo "  The fifth file says more mail is waiting: $note"
echo "  Keys received: $key_count ($keys)"
echo "  Cycle took: ${took} s"
[[ -n $shots ]] && echo "  Screenshots: $shots (KEEP=1 keeps them)"

# A window manager takes Alt+F4 for itself and closes the window through the window protocol;
# without one the stand-in receives it as a key.
expected_keys="Return Tab Tab Tab Left Down Right Down space Tab Tab Return"
if [[ ${retrieved:-0} == "$expected_retrieved" && $delivered == 5 && $left == 0 && $note == yes && ${keys% alt+F4} == "$expected_keys" ]] &&
  grep -q '^closed' "$events"; then
  exit 0
fi
echo
echo "The cycle did not deliver what the mailbox holds. The POP3 server's log, then the stand-in's:"
tail -n 20 "$work/pop3/dovecot.log"
cat "$events"
# What was still running, and what tolvik said: a display that went away ends every client
# without a word in the stand-in's log.
running() { kill -0 "$1" 2>/dev/null && echo running || echo gone; }
standin_pid=$(sed -n 's/^started //p' "$events" | tail -1)
echo "tolvik: $(running "$tolvik_pid"); the stand-in: $([[ -n $standin_pid ]] && running "$standin_pid" || echo "never started")"
[[ -n $shots ]] && echo "Xvfb: $(running "${pids[0]}"); openbox: $(running "${pids[1]}")"
echo "tolvik's output:"
tail -n 20 "$work/tolvik.log"
for log in "$XDG_STATE_HOME"/tolvik/sessions/*.log; do
  [[ -f $log ]] || continue
  echo "The session log $(basename "$log"), its end:"
  tail -n 25 "$log"
done
exit 1
