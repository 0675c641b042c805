#!/usr/bin/env bash
# Launch to tray icon shown, and resident memory after 10 s idle, of kestrikbar beside a
# bare Qt tray app (the floor), both built here in one optimised build, under the test
# session's Xvfb with trayer.
#   bench/tray-launch.sh [runs]        (default 5 runs each)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}"
build=build/bench

cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target kestrikbar bare_tray >/dev/null

measure='
set -euo pipefail
runs=$1; shift
now_ms() { date +%s%3N; }
for pair in "$@"; do
  name=${pair%%=*}; program=${pair#*=}
  launches=()
  for _ in $(seq 1 "$runs"); do
    start=$(now_ms)
    "$program" >/dev/null 2>&1 &
    pid=$!
    until xdotool search --onlyvisible --classname "$name" >/dev/null 2>&1; do sleep 0.005; done
    launches+=($(( $(now_ms) - start )))
    kill "$pid"; wait "$pid" 2>/dev/null || true
  done
  "$program" >/dev/null 2>&1 &
  pid=$!
  until xdotool search --onlyvisible --classname "$name" >/dev/null 2>&1; do sleep 0.05; done
  sleep 10
  rss=$(awk "/^VmRSS/ {print \$2}" /proc/$pid/status)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  sorted=$(printf "%s\n" "${launches[@]}" | sort -n | tr "\n" " ")
  median=$(printf "%s\n" "${launches[@]}" | sort -n | awk "{a[NR]=\$1} END {print a[int((NR+1)/2)]}")
  printf "%-12s launch to icon: median %s ms (runs: %s)  idle RSS after 10 s: %s KiB\n" "$name" "$median" "$sorted" "$rss"
done
'
scripts/with-test-session.sh bash -c "$measure" measure "$runs" \
  "bare_tray=$PWD/$build/bench/bare_tray" "kestrikbar=$PWD/$build/src/kestrikbar"
