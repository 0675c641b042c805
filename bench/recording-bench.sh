#!/usr/bin/env bash
# Records changing content for a while at 1280×720 (hd720) and 1920×1080 (hd1080), each on an
# Xvfb of that size, in one optimised build, pinned to two cores that two busy loops also
# use. Reports the movie's length against the time recorded and the frames captured, written
# and dropped; with the ffmpeg command line installed (apt-get install ffmpeg, for this
# comparison only), it records the same content the same way with it and compares the
# distinct frames (mpdecimate) per second of movie of both, since the two movies need not be
# equally long. The two take turns going first, from one run to the next and from one round
# to the next, so that a change in the machine's load does not fall on one side only:
#   bench/recording-bench.sh [seconds] [rounds]        (default 20 s, 1 round)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
rounds="${2:-1}"
build=build/bench
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target recording_bench kestrik_recording >/dev/null
bench="$PWD/$build/bench/recording_bench"
module="$PWD/$build/src/kestrikbar-recording.so"
cores="0,1"

distinct_frames() {
  ffprobe -v error -f lavfi -i "movie=$1,mpdecimate" -count_frames -show_entries stream=nb_read_frames -of csv=p=0
}

movie_length() {
  ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"
}

# "<distinct> distinct in <length> s = <per second>/s" for a movie.
distinct_per_second() {
  local distinct length
  distinct=$(distinct_frames "$1")
  length=$(movie_length "$1")
  awk -v n="$distinct" -v s="$length" 'BEGIN { printf "%d distinct in %.2f s = %.1f/s", n, s, (s > 0 ? n / s : 0) }'
}

record_ours() {
  TMPDIR="$scratch" taskset -c "$cores" "$bench" record "$seconds" "$quality" "$module" "$width" "$height" \
    "$scratch/app.mov" || true
}

record_cli() {
  taskset -c "$cores" ffmpeg -hide_banner -loglevel error -y -f x11grab -framerate 30 \
    -video_size "${width}x${height}" -i "$DISPLAY" -t "$seconds" \
    -c:v libx264 -preset superfast -profile:v high -b:v "$rate" -pix_fmt yuv420p "$scratch/cli.mov"
}

# Each round records every case; ours and the command line take turns going first, from one
# case to the next and from one round to the next.
runs=()
for round in $(seq 1 "$rounds"); do
  turn=$round
  for case in "1280 720 hd720 3M" "1920 1080 hd1080 6M"; do
    runs+=("$case $round $turn")
    turn=$((turn + 1))
  done
done

for run in "${runs[@]}"; do
  read -r width height quality rate round turn <<<"$run"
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
  if command -v ffmpeg >/dev/null; then
    if ((turn % 2 == 1)); then order=(ours cli); else order=(cli ours); fi
    echo "round $round of $rounds, ${order[0]} first"
    for side in "${order[@]}"; do "record_$side"; done
    cli_frames=$(ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$scratch/cli.mov")
    echo "  distinct frames (mpdecimate) per second of movie: ours $(distinct_per_second "$scratch/app.mov");" \
      "ffmpeg command line, same cores and content, $cli_frames frames written: $(distinct_per_second "$scratch/cli.mov")"
  else
    echo "round $round of $rounds"
    record_ours
  fi
  kill "$animator" "$xvfb" "$busy1" "$busy2" 2>/dev/null || true
  wait "$animator" "$xvfb" "$busy1" "$busy2" 2>/dev/null || true
  exec {fd}>&-
  rm -rf "$scratch"
done
