#!/usr/bin/env bash
# Records changing content for a while on two cores, at 1280×720 (hd720) and 1920×1080
# (hd1080), each on an Xvfb of that size, in one optimised build:
#   bench/recording-bench.sh [seconds]        (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build=build/bench
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target recording_bench kestrik_recording >/dev/null
bench="$PWD/$build/bench/recording_bench"
module="$PWD/$build/src/kestrikbar-recording.so"
cores="0,1"

for run in "1280 720 hd720" "1920 1080 hd1080"; do
  read -r width height quality <<<"$run"
  scratch=$(mktemp -d -t kestrikbar-recbench.XXXXXX)
  mkdir -m 700 "$scratch/run"
  export XDG_RUNTIME_DIR="$scratch/run"
  exec {fd}>"$scratch/display"
  taskset -c "$cores" Xvfb -displayfd "$fd" -screen 0 "${width}x${height}x24" -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 1 200); do [[ -s "$scratch/display" ]] && break; sleep 0.05; done
  export DISPLAY=":$(head -n1 "$scratch/display")"
  TMPDIR="$scratch" taskset -c "$cores" "$bench" animate &
  animator=$!
  sleep 2
  TMPDIR="$scratch" taskset -c "$cores" "$bench" record "$seconds" "$quality" "$module" "$width" "$height" || true
  kill "$animator" "$xvfb" 2>/dev/null || true
  wait "$animator" "$xvfb" 2>/dev/null || true
  exec {fd}>&-
  rm -rf "$scratch"
done
