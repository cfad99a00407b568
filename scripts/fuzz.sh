#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for
# the given number of seconds (default 60), printing how many executions it
# survived. A failing input is kept in build-fuzz/artifacts/ and named in
# the output; the corpus grows in build-fuzz/corpus/ from run to run.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz
scripts/deps.sh clang-14 libclang-rt-14-dev cmake make pkg-config libncurses-dev googletest libgtest-dev libpulse-dev \
  libansilove-dev libpng-dev zlib1g-dev libdeflate-dev libsixel-dev libvterm-dev
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DDUZAZIDA_FUZZ=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target fuzz_key_decoder fuzz_level_draw fuzz_level_text >/dev/null

mkdir -p "$build/artifacts" "$build/corpus/key_decoder" "$build/corpus/level_draw" "$build/seeds/level_draw" \
  "$build/corpus/level_text" "$build/seeds/level_text"
# Level seeds: a record holding every code in turn, and two records of it,
# so that the fuzzer starts from whole levels rather than from nothing.
every_code=$(for code in $(seq 0 255); do printf '\\%03o' "$code"; done)
for _ in 1 2 3 4 5 6 7 8; do printf '%b' "$every_code"; done >"$build/seeds/level_draw/one_level"
cat "$build/seeds/level_draw/one_level" "$build/seeds/level_draw/one_level" >"$build/seeds/level_draw/two_levels"
# Text seeds: the sample levels, one text each.
cp samples/[0-9][0-9]-*.txt "$build/seeds/level_text/"

# Runs one target; prints its executions, or the failure and its input.
run_target() {
  local name=$1
  shift
  local log="$build/fuzz_$name.log"
  if ! "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/${name}_" "$@" >"$log" 2>&1 </dev/null; then
    grep -E 'invariant broken|ERROR|SUMMARY|Test unit written|Base64' "$log" >&2 || tail -n 40 "$log" >&2
    echo "fuzz_$name: FAILED (log: $log)" >&2
    return 1
  fi
  local executions
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz_$name: ${executions:-?} executions in ${seconds} s, no failure"
}

status=0
run_target key_decoder -dict=fuzz/key_decoder.dict "$build/corpus/key_decoder" || status=1
run_target level_draw -max_len=4096 -len_control=0 "$build/corpus/level_draw" "$build/seeds/level_draw" || status=1
run_target level_text -dict=fuzz/level_text.dict -max_len=8192 "$build/corpus/level_text" "$build/seeds/level_text" ||
  status=1
exit $status
