#!/usr/bin/env bash
# Installs the build into a prefix with a blank and a quote in it, then checks the desktop
# entries: desktop-file-validate finds nothing, and each names its program and the icon by the
# installed paths (under /usr: by name). Usage: desktop_entries_test.sh BUILD_DIR
set -euo pipefail
build=$1
command -v desktop-file-validate >/dev/null || { echo "SKIP: desktop-file-validate is not installed (package desktop-file-utils)"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/my \"apps\""
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

failed=0
fail() { echo "FAIL: $*"; failed=1; }

icon="$prefix/share/icons/hicolor/scalable/apps/tolvik.svg"
cmp -s "$icon" "$(dirname "$0")/../../dist/tolvik.svg" || fail "the icon is not installed at $icon"

# entry file, program, exec value (the path quoted, as the Exec key escapes it)
check() {
  local entry=$1 program=$2
  [[ -f $entry ]] || { fail "no entry $entry"; return; }
  local problems
  # The setup is both a mail program's and a settings dialog: its two main categories, which the
  # validator only hints at, are meant.
  problems=$(desktop-file-validate "$entry" 2>&1 | grep -v 'hint: value "Network;Email;Settings;" .* more than one main category') || true
  [[ -z $problems ]] || fail "desktop-file-validate $entry: $problems"
  local exec_line icon_line
  exec_line=$(grep '^Exec=' "$entry")
  icon_line=$(grep '^Icon=' "$entry")
  [[ $exec_line == "Exec=\"$work/my \\\\\"apps\\\\\"/bin/$program\"" ]] || fail "$entry: $exec_line"
  [[ $icon_line == "Icon=$icon" ]] || fail "$entry: $icon_line"
}
check "$prefix/share/applications/tolvik-setup.desktop" tolvik-setup
check "$prefix/share/applications/tolvik.desktop" tolvik
check "$prefix/share/tolvik/autostart/tolvik.desktop" tolvik
[[ ! -e $prefix/etc ]] || fail "the install wrote under etc/: $(find "$prefix/etc")"
grep -q '^Name=Tolvik Setup$' "$prefix/share/applications/tolvik-setup.desktop" || fail "the setup's entry is not named Tolvik Setup"
grep -q '^Name=Tolvik$' "$prefix/share/applications/tolvik.desktop" || fail "tolvik's entry is not named Tolvik"
grep -qx 'Categories=Network;Email;Settings;' "$prefix/share/applications/tolvik-setup.desktop" || fail "the setup's categories"
grep -qx 'Categories=Network;Email;' "$prefix/share/applications/tolvik.desktop" || fail "tolvik's categories"

# Under /usr (the package) the entries name the programs on PATH and the icon in the theme.
DESTDIR="$work/root" cmake --install "$build" --prefix /usr >"$work/install-usr.log"
for entry in share/applications/tolvik-setup.desktop share/applications/tolvik.desktop share/tolvik/autostart/tolvik.desktop; do
  program=$(basename "$entry" .desktop)
  grep -qx "Exec=$program" "$work/root/usr/$entry" || fail "$entry under /usr: $(grep '^Exec=' "$work/root/usr/$entry")"
  grep -qx 'Icon=tolvik' "$work/root/usr/$entry" || fail "$entry under /usr: $(grep '^Icon=' "$work/root/usr/$entry")"
done
exit $failed
