#!/usr/bin/env bash
# Runs a command inside the test environment: a private X server (Xvfb on a
# free display), a private PulseAudio daemon with a null sink "vsink" (its
# monitor is the system audio), and a D-Bus session with an unlocked
# gnome-keyring serving the Secret Service. Everything is stopped afterwards.
set -euo pipefail

ENV_DIR="$(mktemp -d /tmp/vantrel-test-env.XXXXXX)"
XVFB_PID=""

cleanup() {
  if [ -f "$ENV_DIR/pulse/pid" ]; then
    kill "$(cat "$ENV_DIR/pulse/pid")" 2>/dev/null || true
  fi
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  rm -rf "$ENV_DIR"
}
trap cleanup EXIT

# Private home and runtime folders: preferences, keyrings and sockets of the
# tests never touch the user's own.
export HOME="$ENV_DIR/home"
export XDG_RUNTIME_DIR="$ENV_DIR/run"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
# ccache keeps its cache where it was, whatever HOME says now.
export CCACHE_DIR="${CCACHE_DIR:-${ORIG_HOME:-/root}/.ccache}"

# X server on the first free display from :90.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1920x1080x24 -noreset -nolisten tcp >"$ENV_DIR/xvfb.log" 2>&1 &
XVFB_PID=$!
export DISPLAY=":$display"
for _ in $(seq 1 100); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.05
done
xdpyinfo >/dev/null 2>&1 || { echo "test-env: Xvfb did not start"; cat "$ENV_DIR/xvfb.log"; exit 1; }

# PulseAudio, isolated from any other daemon.
export PULSE_RUNTIME_PATH="$ENV_DIR/pulse"
export PULSE_STATE_PATH="$ENV_DIR/pulse-state"
export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH"
pulseaudio --daemonize=yes --exit-idle-time=-1 --system=false -n \
  --load="module-null-sink sink_name=vsink" --load="module-native-protocol-unix" \
  --log-target=file:"$ENV_DIR/pulse.log" >/dev/null 2>&1 || true
for _ in $(seq 1 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.05
done
pactl info >/dev/null 2>&1 || { echo "test-env: PulseAudio did not start"; cat "$ENV_DIR/pulse.log" 2>/dev/null; exit 1; }

export VANTREL_TEST_ENV=1
export VANTREL_REQUIRE_KEYRING=1

# D-Bus session with an unlocked Secret Service, then the command.
dbus-run-session -- sh -c 'echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$@"' sh "$@"
