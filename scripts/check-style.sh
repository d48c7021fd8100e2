#!/usr/bin/env bash
# The style checks over the whole tree: layout (clang-format), clang-tidy, spelling (codespell)
# and the shell scripts (shellcheck). Prints every finding; exit status 1 when there is any.
#   scripts/check-style.sh [BUILD_DIR]
# clang-tidy reads BUILD_DIR/compile_commands.json. The default, build-tidy, is configured here
# with clang and the fuzz targets (configured only, nothing is built).
# The layout is fixed with: git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build="${1:-build-tidy}"
jobs="${JOBS:-$(nproc)}"

scripts/install-deps.sh clang clang-format clang-tidy codespell shellcheck

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
mapfile -t shell_scripts < <(git ls-files '*.sh' .ci/run)

failed=()
summary=()
run_check() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "== $name"
  "$@" || status=$?
  summary+=("$name: $([ "$status" -eq 0 ] && echo ok || echo FINDINGS) ($((SECONDS - start)) s)")
  [ "$status" -eq 0 ] || failed+=("$name")
}

check_format() {
  clang-format --dry-run -Werror "${sources[@]}"
}

check_tidy() {
  if [ "$build" = build-tidy ]; then
    CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DTOLVIK_FUZZ=ON >/dev/null
  fi
  # The project's own sources; not the files the build generates.
  local files generated
  generated=$(cd "$build" && pwd)
  mapfile -t files < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
    grep -F "$root/" | grep -v -F "$generated/" | sort -u)
  if [ ${#files[@]} -eq 0 ]; then
    echo "no sources in $build/compile_commands.json" >&2
    return 1
  fi
  local log status=0
  log=$(mktemp)
  printf '%s\n' "${files[@]}" |
    xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet --warnings-as-errors='*' >"$log" 2>&1 || status=$?
  # clang's count of the warnings it was told to leave out is noise.
  grep -v -E '^[0-9]+ (warning|error)s? (and [0-9]+ (warning|error)s? )?generated\.$' "$log" || true
  rm -f "$log"
  return "$status"
}

check_spelling() {
  codespell
}

check_shell() {
  shellcheck "${shell_scripts[@]}"
}

run_check format check_format
run_check tidy check_tidy
run_check spelling check_spelling
run_check shell check_shell

echo
printf '%s\n' "${summary[@]}"
[ ${#failed[@]} -eq 0 ]
