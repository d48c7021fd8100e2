#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for the given seconds
# (default 30) on a copy of its seed corpus, so the committed corpus stays as it is.
# Fails when any target crashes or breaks a property; the input that did is kept in
# build-fuzz/artifacts/.
#   scripts/fuzz.sh [seconds-per-target] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-30}"
shift || true
build="${TOLVIK_FUZZ_BUILD:-build-fuzz}"
all_targets=(fuzz_count_mails fuzz_parse_mail fuzz_readable fuzz_profile fuzz_unprotect fuzz_session fuzz_reply_framer)
targets=("${@:-${all_targets[@]}}")

# clang and the runtime of its own version (libFuzzer and the sanitizers).
command -v clang++ >/dev/null || scripts/install-deps.sh clang
major="$(clang++ -dumpversion | cut -d. -f1)"
scripts/install-deps.sh clang "libclang-rt-$major-dev"

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DTOLVIK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build" --target "${targets[@]}" -j "$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/artifacts"
export QT_QPA_PLATFORM=offscreen

failed=0
summary=()
for target in "${targets[@]}"; do
  corpus="$work/$target"
  cp -r "fuzz/corpus/$target" "$corpus"
  log="$build/artifacts/$target.log"
  rm -f "$build/artifacts/$target-"*
  echo "== $target: ${seconds}s"
  status=0
  "$build/fuzz/$target" "$corpus" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" >"$log" 2>&1 || status=$?
  # A run that fails at once prints no figures.
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)" || true
  speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)" || true
  cov="$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$log" | tail -1)" || true
  if [ "$status" -ne 0 ]; then
    failed=1
    summary+=("$target: FAILED (exit $status) after ${execs:-?} runs; log $log")
    grep -E -A12 'property broken|ERROR: (Address|Leak|Undefined)Sanitizer|runtime error|deadly signal|timeout' "$log" | head -40 || true
    find "$build/artifacts" -name "$target-*" | sed 's/^/  input: /' || true
  else
    summary+=("$target: ok, ${execs:-?} runs, ${speed:-?} exec/s, ${cov:-?}")
  fi
done

echo
printf '%s\n' "${summary[@]}"
exit "$failed"
