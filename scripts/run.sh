#!/usr/bin/env bash
# Installs what KestrikBar needs, builds it and starts it. On a machine without a display
# it starts a virtual one with a tray host (and a private secret store), and says so.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release
cmake --build --preset release
app="$PWD/build/release/src/kestrikbar"

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$app" "$@"
fi

echo "No display found: starting a virtual display (Xvfb) with a tray host (trayer) and a"
echo "private session bus with its own secret store. Tokens saved there last only for this run."
display=99
while [[ -e "/tmp/.X11-unix/X$display" || -e "/tmp/.X$display-lock" ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
  XDG_RUNTIME_DIR=$(mktemp -d -t kestrikbar-runtime.XXXXXX)
  export XDG_RUNTIME_DIR
  made_runtime_dir=1
fi
trap 'kill $xvfb_pid 2>/dev/null || true; [[ -n "${made_runtime_dir:-}" ]] && rm -rf "$XDG_RUNTIME_DIR"' EXIT
for _ in $(seq 1 100); do [[ -e "/tmp/.X11-unix/X$display" ]] && break; sleep 0.05; done
export DISPLAY=":$display"
echo "Virtual display: $DISPLAY (screenshot: DISPLAY=$DISPLAY import -window root shot.png)"

unset DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- bash -c '
  printf %s "kestrikbar" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  gdbus wait --session --timeout 20 org.freedesktop.secrets
  trayer --edge top --align right --widthtype pixel --width 160 --heighttype pixel --height 32 \
         --SetDockType true --tint 0x333333 --transparent true --alpha 0 >/dev/null 2>&1 &
  "$@"' kestrikbar "$app" "$@"
