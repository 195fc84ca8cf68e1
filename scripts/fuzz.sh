#!/usr/bin/env bash
# Builds every fuzz target as a libFuzzer program under AddressSanitizer and
# UBSan (clang-16) and runs each for FUZZ_SECONDS from its checked-in corpus.
#
#   FUZZ_SECONDS   seconds a target (default 60)
#   FUZZ_TARGETS   space-separated subset to build and run (default: all)
#   FUZZ_JOBS      targets run side by side (default 1)
#   FUZZ_DIR       build folder (default build-fuzz)
#   FUZZ_KEEP=1    copy new corpus finds back into fuzz/corpus/<target>/
#
# A target runs in a scratch copy of its corpus, so new finds stay out of the
# repository unless asked for; crash files land in $FUZZ_DIR/crashes/<target>/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-1}"
dir="${FUZZ_DIR:-build-fuzz}"
case "$dir" in /*) ;; *) dir="$root/$dir" ;; esac

# Debian 12's clang-16 and its sanitizer and libFuzzer runtimes; clang-14
# cannot compile this code against libstdc++ 12.
bash "$root/scripts/install-deps.sh" clang-16 libclang-rt-16-dev

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DMORVATEL_LIBFUZZER=ON >/dev/null

mapfile -t all < "$dir/fuzz/targets.txt"
if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<< "$FUZZ_TARGETS"
  for t in "${targets[@]}"; do
    if ! printf '%s\n' "${all[@]}" | grep -qx "$t"; then
      echo "fuzz: no target named $t (there are: ${all[*]})" >&2
      exit 2
    fi
  done
else
  targets=("${all[@]}")
fi

cmake --build "$dir" --target "${targets[@]/#/fuzz_}"

scratch="$dir/scratch"
logs="$dir/logs"
mkdir -p "$logs"

run_one() {
  local t="$1" corpus="$scratch/$1" crashes="$dir/crashes/$1"
  rm -rf "$corpus"
  mkdir -p "$corpus" "$crashes"
  if [ -d "$root/fuzz/corpus/$t" ]; then cp -r "$root/fuzz/corpus/$t/." "$corpus/"; fi
  # A finding stops the run; the exit status is read from the log instead.
  ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=0}" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    "$dir/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$crashes/" \
      "$corpus" > "$logs/$t.log" 2>&1 || true
  if [ "${FUZZ_KEEP:-0}" = 1 ] && [ -d "$root/fuzz/corpus/$t" ]; then
    cp -n "$corpus"/* "$root/fuzz/corpus/$t/" 2>/dev/null || true
  fi
}

echo "fuzz: ${#targets[@]} target(s), ${seconds}s each, $jobs at a time; logs in $logs"
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

found=0
printf '\n%-28s %12s %8s  %s\n' target runs corpus result
for t in "${targets[@]}"; do
  log="$logs/$t.log"
  runs="$(grep -a -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)"
  if [ -z "$runs" ]; then runs="$(grep -a -o '^#[0-9]*' "$log" | tail -1 | tr -d '#' || true)"; fi
  size="$(find "$scratch/$t" -type f | wc -l)"
  crashes="$(find "$dir/crashes/$t" -type f | wc -l)"
  if [ "$crashes" -gt 0 ]; then
    result="FOUND: $(find "$dir/crashes/$t" -type f | head -3 | tr '\n' ' ')"
    found=1
  elif ! grep -a -q 'Done [0-9]* runs' "$log"; then
    result="stopped early, see $log"
    found=1
  else
    result=ok
  fi
  printf '%-28s %12s %8s  %s\n' "$t" "${runs:-0}" "$size" "$result"
done
exit "$found"
