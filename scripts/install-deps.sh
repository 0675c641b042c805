#!/usr/bin/env bash
# Installs what KestrikBar needs to build, run and test on Debian 12.
# Idempotent: only packages that are missing are installed.
#   scripts/install-deps.sh          build and run
#   scripts/install-deps.sh --test   build, run and the headless test bed
set -euo pipefail

build_pkgs=(
  g++ cmake make ninja-build pkg-config ccache git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev
  qcoro-qt6-dev nlohmann-json3-dev libsecret-1-dev libglib2.0-dev libcurl4-openssl-dev zlib1g-dev
  libxcb1-dev libxcb-keysyms1-dev libxcb-xkb-dev libxcb-shm0-dev libxcb-xfixes0-dev x11proto-dev
  libgl-dev fonts-dejavu-core
  libavdevice-dev libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  qt6-multimedia-dev libopencv-core-dev libopencv-imgproc-dev libopencv-dnn-dev
)
run_pkgs=(
  xvfb xauth trayer dbus dbus-daemon libglib2.0-bin gnome-keyring libsecret-1-0
  maim slop xdg-utils
  tzdata fonts-noto-color-emoji
  qt6-qpa-plugins
  gstreamer1.0-plugins-good gstreamer1.0-libav
)
test_pkgs=(
  libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev tinyproxy-bin
  x11-utils x11-xserver-utils xdotool xclip imagemagick libsecret-tools dunst python3 curl
  pulseaudio fuse3 libfuse3-dev
)

want=("${build_pkgs[@]}" "${run_pkgs[@]}")
if [[ "${1:-}" == "--test" ]]; then
  want+=("${test_pkgs[@]}")
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
