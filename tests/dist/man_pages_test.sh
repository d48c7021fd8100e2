#!/usr/bin/env bash
# The man pages against the programs as built: every option --help lists is in the page's
# OPTIONS with the same words, the page lists no other, and groff finds nothing to warn about
# (as lintian checks it). Usage: man_pages_test.sh BUILD_DIR
set -euo pipefail
build=$1
pages="$(dirname "$0")/../../man"
command -v man >/dev/null || { echo "SKIP: man is not installed (package man-db)"; exit 77; }

failed=0
fail() { echo "FAIL: $*"; failed=1; }

for program in tolvik tolvik-setup; do
  page="$pages/$program.1"
  # "--name  words" for each option, from --help and from the page's OPTIONS (.TP, .B name, words).
  from_help=$(env -u DISPLAY "$build/bin/$program" --help | sed -n 's/^  \(--[a-z-]*\)  *\(.*\)$/\1  \2/p')
  from_page=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | sed 's/\\-/-/g' |
    awk '/^\.B --/ { name = $2; getline; print name "  " $0 }')
  [[ -n $from_help ]] || fail "$program --help lists no option"
  [[ $from_help == "$from_page" ]] || fail "$program: --help and the man page differ:
--help:
$from_help
man page:
$from_page"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$page: $warnings"
done
exit $failed
