#!/usr/bin/env bash
# Runs a command inside a private desktop session for tests:
#   - a fresh HOME, XDG folders and temporary folder, removed afterwards;
#   - a private D-Bus session bus with gnome-keyring's Secret Service, unlocked, on which no
#     other service starts on demand: no notification server runs unless a test starts one
#     (on a bus of its own), since the other tests rely on there being none;
#   - an Xvfb display with a tray host (trayer) for desktop tests.
# Nothing started here outlives the command.
set -euo pipefail

scratch=$(mktemp -d -t kestrikbar-session.XXXXXX)
mkdir -m 700 "$scratch/run" "$scratch/home" "$scratch/tmp"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" TMPDIR="$scratch/tmp"
export XDG_DATA_HOME="$scratch/home/.local/share" XDG_CONFIG_HOME="$scratch/home/.config"
export XDG_CACHE_HOME="$scratch/home/.cache"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
# Requests follow the desktop's proxy settings; the tests talk to loopback fakes directly,
# and only the proxy test sets a proxy of its own.
unset http_proxy https_proxy ftp_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY FTP_PROXY ALL_PROXY NO_PROXY
# Sanitizer builds: stop at the first report. Leak checking is off: Qt, fontconfig and
# glib keep process-lifetime allocations that would drown real reports.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Keep the compiler cache where it was, so a fresh HOME doesn't make every build cold.
export CCACHE_DIR="${CCACHE_DIR:-${SUDO_HOME:-$(getent passwd "$(id -un)" | cut -d: -f6)}/.cache/ccache}"

xvfb_pid=""
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# A display of our own: the first free number from 90 up.
display=90
while [[ -e "/tmp/.X11-unix/X$display" || -e "/tmp/.X$display-lock" ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [[ -e "/tmp/.X11-unix/X$display" ]] && break
  sleep 0.05
done
export DISPLAY=":$display"

# The bus starts only the keyring's services on demand; the system's other activatable
# services (a notification daemon among them) are not there.
mkdir "$scratch/dbus-services"
for service in /usr/share/dbus-1/services/org.freedesktop.secrets.service \
               /usr/share/dbus-1/services/org.gnome.keyring*.service; do
  if [[ -e "$service" ]]; then ln -s "$service" "$scratch/dbus-services/"; fi
done
cat >"$scratch/session-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$scratch/run</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$scratch/dbus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

exec_in_bus='
  set -eu
  printf %s "test-session" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  gdbus wait --session --timeout 20 org.freedesktop.secrets
  trayer --edge top --align right --widthtype pixel --width 160 --heighttype pixel --height 32 \
         --SetDockType true --tint 0x333333 --transparent true --alpha 0 >/dev/null 2>&1 &
  trayer_pid=$!
  status=0
  "$@" || status=$?
  kill "$trayer_pid" 2>/dev/null || true
  # gnome-keyring leaves with the bus; make sure nothing else of ours lingers.
  pkill -P $$ 2>/dev/null || true
  exit "$status"
'
dbus-run-session --config-file="$scratch/session-bus.conf" -- bash -c "$exec_in_bus" session "$@"
