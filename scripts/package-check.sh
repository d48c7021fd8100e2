#!/usr/bin/env bash
# Installs the Debian package as a user of a fresh Debian 12 would, uses it, and takes it out
# again: builds the .deb, makes a minimal Debian 12 root with debootstrap (or unpacks the one
# made before), installs the package there with apt-get (which must find every dependency),
# runs `tolvik --version`, `tolvik-setup --help` and one delivery against a private Dovecot as
# an ordinary user of that root (settings in that user's ~/.config/tolvik/), then purges the
# package and shows that none of its files is left. Prints the time of each stage.
#
#   scripts/package-check.sh [BUILD_DIR]
#
# lintian must find no error in the package. BUILD_DIR holds the demo's stand-in CyberLoad
# (default build; built when missing). The root made by debootstrap is kept in
# $TOLVIK_ROOT_CACHE (default /var/cache/tolvik-package-check/bookworm.tar) and reused; the
# packages apt downloads into it are kept beside it. Where debootstrap cannot work (not root, no Debian mirror), it says so
# and ends with 0.
set -euo pipefail
cd "$(dirname "$0")/.."
source_root=$PWD
build=$(realpath "${1:-build}")
cache=${TOLVIK_ROOT_CACHE:-/var/cache/tolvik-package-check/bookworm.tar}
archives="$(dirname "$cache")/archives"

skip() {
  echo "SKIP: the package check cannot run here: $*"
  exit 0
}
[[ $(id -u) -eq 0 ]] || skip "it needs root (debootstrap, chroot, mounts)"

start=$SECONDS
stage_start=$SECONDS
timings=()
stage() {  # stage NAME: ends the stage under way, recording its time under NAME
  timings+=("$(printf '%-44s %4d s' "$1" $((SECONDS - stage_start)))")
  stage_start=$SECONDS
  echo "== $1: done"
}

scripts/install-deps.sh debootstrap
deb=$(scripts/build-package.sh | tail -n 1)
[[ -x $build/demo/cyberload_standin ]] || cmake --build "$build" --target cyberload_standin >/dev/null
stage "build the .deb ($(basename "$deb"))"

# lintian: no error (its output is the package's; warnings would show here as well).
lintian_status=0
findings=$(lintian --fail-on error "$deb" 2>&1) || lintian_status=$?
echo "lintian $(basename "$deb"): $(grep -vc '^running with root privileges' <<<"$findings" || true) findings"
grep -v '^running with root privileges' <<<"$findings" | sed 's/^/  /' || true
[[ $lintian_status == 0 ]] || { echo "FAIL: lintian reports an error"; exit 1; }
stage "lintian"

# The Debian mirror apt reaches here: the first URI of a source that carries bookworm.
mirror() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f $file ]] || continue
    awk '/^URIs:/ { uri = $2 } /^Suites:/ && / bookworm( |$)/ { print uri; exit }' "$file"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $file ]] || continue
    # deb [options] URI SUITE COMPONENTS
    sed 's/\[[^]]*\] *//' "$file" | awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }'
  done
}
debian_mirror=$(mirror | head -n 1)
[[ -n $debian_mirror ]] || skip "apt has no source for Debian 12 (bookworm)"

work=$(mktemp -d /tmp/tolvik-package-check.XXXXXX)
chmod 755 "$work"
root="$work/root"
pids=()
mounts=()
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  local pid i
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  bash "$source_root/tests/support/dovecot_fixture.sh" stop "$work/pop3" 2>/dev/null || true
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null || true; done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

if [[ -f $cache ]]; then
  mkdir "$root"
  tar -xf "$cache" -C "$root"
  stage "unpack the cached Debian 12 root"
else
  debootstrap --variant=minbase bookworm "$root" "$debian_mirror" >"$work/debootstrap.log" 2>&1 ||
    skip "debootstrap from $debian_mirror failed: $(tail -n 1 "$work/debootstrap.log")"
  mkdir -p "$(dirname "$cache")"
  tar -cf "$cache.new" -C "$root" . && mv "$cache.new" "$cache"
  stage "debootstrap a minimal Debian 12 root (cached)"
fi

bind() {  # bind SOURCE TARGET_IN_ROOT
  mkdir -p "$root$2"
  mount --bind "$1" "$root$2"
  mounts+=("$root$2")
}
mount -t proc proc "$root/proc" && mounts+=("$root/proc")
bind /dev /dev
bind /dev/pts /dev/pts
mkdir -p "$archives" /tmp/.X11-unix
bind "$archives" /var/cache/apt/archives
bind /tmp/.X11-unix /tmp/.X11-unix
cp /etc/resolv.conf "$root/etc/resolv.conf"
# No service of a dependency starts inside the root.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }

# Recommends (wine) left out: the delivery needs none of it, and a check of minutes cannot
# take Wine's hundreds of megabytes.
cp "$deb" "$root/tmp/"
in_root apt-get update -qq
packages_before=$(in_root dpkg-query -W | wc -l)
in_root apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" >"$work/apt-install.log"
# shellcheck disable=SC2016  # dpkg-query's own fields
echo "Installed: $(in_root dpkg-query -W -f='${Package} ${Version}, ${Installed-Size} KiB' tolvik)," \
  "with $(($(in_root dpkg-query -W | wc -l) - packages_before - 1)) packages it needs"
mapfile -t package_files < <(in_root dpkg -L tolvik)
stage "apt-get install ./$(basename "$deb") (with its dependencies)"

in_root useradd --create-home --shell /bin/bash ann
ann_uid=$(in_root id -u ann)
ann_gid=$(in_root id -g ann)
as_ann() {  # as_ann COMMAND...: as the ordinary user ann, with nothing of this shell's environment
  chroot --userspec="$ann_uid:$ann_gid" --groups="$ann_gid" "$root" env -i HOME=/home/ann USER=ann PATH=/usr/bin:/bin LANG=C.UTF-8 \
    XDG_RUNTIME_DIR=/tmp/runtime-ann "$@"
}
as_ann mkdir -m 700 /tmp/runtime-ann

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
version=$(as_ann tolvik --version)
[[ $version == "tolvik 1.0 Beta" ]] || fail "tolvik --version: $version"
setup_help=$(as_ann tolvik-setup --help)
[[ $setup_help == *"Settings: /home/ann/.config/tolvik/tolvik.ini" ]] || fail "tolvik-setup --help: $setup_help"
echo "$version; tolvik-setup --help names $(tail -n 1 <<<"$setup_help")"
stage "tolvik --version, tolvik-setup --help as ann"

# The delivery: Dovecot with the demo's sample messages, and Xvfb with openbox, on this machine;
# the root shares its loopback and X socket.
user=ann
password=pw-$RANDOM$RANDOM
bash tests/support/dovecot_fixture.sh start "$work/pop3" "$user" "$password" >/dev/null
port=$(<"$work/pop3/port")
n=0
for message in demo/messages/*.eml; do
  n=$((n + 1))
  install -m 644 "$message" "$work/pop3/Maildir/cur/$(printf '10000000%02d.check%d:2,' "$n" "$n")"
done
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
display=":$(<"$work/display")"
DISPLAY=$display openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  DISPLAY=$display xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW && break
  sleep 0.05
done

cyberload=/home/ann/CyberLoad
as_ann mkdir -p "$cyberload/local_files/user_files"
install -o "$ann_uid" -g "$ann_gid" -m 755 "$build/demo/cyberload_standin" "$root$cyberload/CyberLoad.exe"
# A daily time six hours away: only --deliver-now delivers.
hour24=$((($(date +%-H) + 6) % 24))
ampm=AM
((hour24 >= 12)) && ampm=PM
hour=$((hour24 % 12))
((hour == 0)) && hour=12
as_ann sh -c "umask 077 && mkdir -p /home/ann/.config/tolvik && cat >/home/ann/.config/tolvik/tolvik.ini" <<EOF
[cl]
LOC=$cyberload/
[time]
HOUR=$hour
MIN=00
AMPM=$ampm
[mail]
SERVER=127.0.0.1
PORT=$port
USER=$user
PASS=$password
EOF
help=$(as_ann tolvik --help)
[[ $help == *"Settings: /home/ann/.config/tolvik/tolvik.ini" ]] || fail "tolvik --help: $help"

events="$root/home/ann/cyberload.log"
as_ann touch /home/ann/cyberload.log
as_ann env DISPLAY="$display" QT_QPA_PLATFORM=xcb CYBERLOAD_STANDIN_LOG=/home/ann/cyberload.log \
  tolvik --deliver-now >"$work/tolvik.log" 2>&1 &
tolvik_pid=$!
pids+=("$tolvik_pid")
for _ in $(seq 750); do  # 150 s: the run's fixed pauses take about 85
  grep -q '^closed' "$events" && break
  kill -0 "$tolvik_pid" 2>/dev/null || break
  sleep 0.2
done
delivered=$(find "$root$cyberload/handheld" -name 'email*.txt' 2>/dev/null | wc -l)
history="$root/home/ann/.local/state/tolvik/history.log"
grep -q '^closed' "$events" || fail "CyberLoad was not closed: $(tr '\n' ' ' <"$events"); tolvik: $(tail -n 5 "$work/tolvik.log")"
[[ $delivered == 5 ]] || fail "$delivered message files reached the handheld, not 5"
[[ -s $history ]] || fail "no history.log in ann's ~/.local/state/tolvik/"
echo "Delivered as ann: $delivered files; history.log: $(tail -n 1 "$history" 2>/dev/null)"
owner=$(stat -c '%u %a' "$root/home/ann/.config/tolvik/tolvik.ini")
[[ $owner == "$ann_uid 600" ]] || fail "ann's tolvik.ini is $owner"
kill "$tolvik_pid" 2>/dev/null || true
stage "a delivery as ann against a private Dovecot"

in_root apt-get purge -y -qq tolvik >"$work/apt-purge.log"
left=()
for path in "${package_files[@]}"; do
  # A folder another package owns too (/usr/bin, /usr/share/man/man1, ...) stays.
  [[ -e $root$path || -L $root$path ]] || continue
  [[ -d $root$path ]] && in_root dpkg-query -S "$path" >/dev/null 2>&1 && continue
  left+=("$path")
done
[[ ${#left[@]} -eq 0 ]] || fail "left after apt-get purge: ${left[*]}"
in_root dpkg-query -W tolvik >/dev/null 2>&1 && fail "dpkg still knows tolvik after the purge"
echo "After apt-get purge: none of the package's ${#package_files[@]} paths left"
stage "apt-get purge, nothing of the package left"

echo
echo "Package check: $([[ $failed == 0 ]] && echo passed || echo FAILED) in $((SECONDS - start)) s"
printf '  %s\n' "${timings[@]}"
exit $failed
