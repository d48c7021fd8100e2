#!/usr/bin/env bash
# Prepares the Wine prefix that the Wine tests copy, once per test run: a fresh prefix takes
# about ten seconds, a copy under one. Without wine there is nothing to prepare, and the tests
# say they are skipped.
#   wine_prefix.sh DIR
set -euo pipefail
dir=$1
rm -rf "$dir" "$dir.new"
if ! command -v wine >/dev/null; then
  echo "wine is not installed: the tests under Wine are skipped"
  exit 0
fi
# No Mono or Gecko prompt, no display needed; built aside, so no test sees half a prefix.
export WINEPREFIX=$dir.new WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= DISPLAY=
wineboot -i >/dev/null 2>&1
wineserver -w
mv "$dir.new" "$dir"
