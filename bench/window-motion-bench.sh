#!/usr/bin/env bash
# A recorded window in motion: runs window_motion_bench (one optimised build) for a 400×300
# and a 1600×900 window on a 1920×1080 Xvfb, a 3200×1800 window on a 3840×2160 one and a
# 7000×4000 window on a 7680×4320 one, and prints the median frames a second and CPU share of
# each case over the rounds. Given the
# module of another build (for example the code before a change, built the same way), it
# runs both in every round, alternating which goes first, so a change of load falls on both:
#   bench/window-motion-bench.sh [rounds=3] [other-build/src/kestrikbar-recording.so]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-3}"
other="${2:-}"
build=build/bench
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target window_motion_bench kestrik_recording >/dev/null
bench="$PWD/$build/bench/window_motion_bench"
module="$PWD/$build/src/kestrikbar-recording.so"

for run in "1920x1080 400 300" "1920x1080 1600 900" "3840x2160 3200 1800" "7680x4320 7000 4000"; do
  read -r screen width height <<<"$run"
  scratch=$(mktemp -d -t kestrikbar-motionbench.XXXXXX)
  mkdir -m 700 "$scratch/run"
  export XDG_RUNTIME_DIR="$scratch/run"
  exec {fd}>"$scratch/display"
  Xvfb -displayfd "$fd" -screen 0 "${screen}x24" -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 1 200); do [[ -s "$scratch/display" ]] && break; sleep 0.05; done
  export DISPLAY=":$(head -n1 "$scratch/display")"
  echo "window ${width}x${height} on a ${screen} screen:"
  for round in $(seq 1 "$rounds"); do
    order=("this" "$module")
    if [[ -n "$other" ]]; then
      if ((round % 2)); then order=("this" "$module" "other" "$other"); else order=("other" "$other" "this" "$module"); fi
    fi
    for ((i = 0; i < ${#order[@]}; i += 2)); do
      "$bench" "${order[i + 1]}" "$width" "$height" 3 2>>"$scratch/log" | sed -n "s/^  /${order[i]}|/p" >>"$scratch/figures"
    done
  done
  # Median per case and build of: "<build>|<case> <fps> frames/s, longest without a frame <ms> ms, CPU <n>% …"
  awk -F'|' '
    { label = $1; line = $2
      name = substr(line, 1, 34); sub(/ +$/, "", name)
      split(substr(line, 35), f, " ")
      key = name "|" label; n[key]++; fps[key, n[key]] = f[1]; gap[key, n[key]] = f[7]; cpu[key, n[key]] = f[10] + 0
      if (!(name in seenName)) { seenName[name] = 1; names[++names_n] = name }
      if (!(label in seenLabel)) { seenLabel[label] = 1; labels[++labels_n] = label } }
    function median(a, key, m,   i, j, t, v) {
      for (i = 1; i <= m; i++) v[i] = a[key, i] + 0
      for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      return (m % 2) ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2 }
    END { for (i = 1; i <= names_n; i++) for (j = 1; j <= labels_n; j++) { key = names[i] "|" labels[j]
      if (n[key]) printf "  %-32s %-5s %5.1f frames/s, longest without a frame %4.0f ms, CPU %3.0f%% (median of %d)\n",
        names[i], labels[j], median(fps, key, n[key]), median(gap, key, n[key]), median(cpu, key, n[key]), n[key] } }
  ' "$scratch/figures"
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  exec {fd}>&-
  rm -rf "$scratch"
done
