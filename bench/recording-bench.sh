#!/usr/bin/env bash
# Records changing content for a while at 1280×720 (hd720) and 1920×1080 (hd1080), each on an
# Xvfb of that size, in one optimised build, pinned to two cores that two busy loops also
# use. Reports the movie's length against the time recorded and the frames captured, written
# and dropped; with the ffmpeg command line installed (apt-get install ffmpeg, for this
# comparison only), it records the same content the same way with it and counts the distinct
# frames (mpdecimate) of both movies:
#   bench/recording-bench.sh [seconds]        (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
build=build/bench
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target recording_bench kestrik_recording >/dev/null
bench="$PWD/$build/bench/recording_bench"
module="$PWD/$build/src/kestrikbar-recording.so"
cores="0,1"

distinct_frames() {
  ffprobe -v error -f lavfi -i "movie=$1,mpdecimate" -count_frames -show_entries stream=nb_read_frames -of csv=p=0
}

for run in "1280 720 hd720 3M" "1920 1080 hd1080 6M"; do
  read -r width height quality rate <<<"$run"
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
  taskset -c "$cores" sh -c 'while :; do :; done' &
  busy1=$!
  taskset -c "$cores" sh -c 'while :; do :; done' &
  busy2=$!
  sleep 2
  TMPDIR="$scratch" taskset -c "$cores" "$bench" record "$seconds" "$quality" "$module" "$width" "$height" \
    "$scratch/app.mov" || true
  if command -v ffmpeg >/dev/null; then
    echo "  distinct frames (mpdecimate): $(distinct_frames "$scratch/app.mov")"
    taskset -c "$cores" ffmpeg -hide_banner -loglevel error -y -f x11grab -framerate 30 \
      -video_size "${width}x${height}" -i "$DISPLAY" -t "$seconds" \
      -c:v libx264 -preset superfast -profile:v high -b:v "$rate" -pix_fmt yuv420p "$scratch/cli.mov"
    cli_frames=$(ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$scratch/cli.mov")
    cli_length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$scratch/cli.mov")
    echo "  ffmpeg command line, same cores and content: ${cli_length} s, ${cli_frames} frames written," \
      "$(distinct_frames "$scratch/cli.mov") distinct (mpdecimate)"
  fi
  kill "$animator" "$xvfb" "$busy1" "$busy2" 2>/dev/null || true
  wait "$animator" "$xvfb" "$busy1" "$busy2" 2>/dev/null || true
  exec {fd}>&-
  rm -rf "$scratch"
done
