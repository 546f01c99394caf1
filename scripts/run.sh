#!/usr/bin/env bash
# The README's run command: installs what is missing, builds, starts the local
# fake service with the seeded demo account and runs Vantrel against it.
# Without a display it starts a private X server (Xvfb) with a window manager,
# without a reachable sound server a private PulseAudio.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

bash scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build}"
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --target Vantrel App

RUN_DIR="$ROOT/.run"
mkdir -p "$RUN_DIR"
PIDS=()
PRIVATE_PULSE=""
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "$PRIVATE_PULSE" ]; then
    [ -f "$PRIVATE_PULSE/pid" ] && kill "$(cat "$PRIVATE_PULSE/pid")" 2>/dev/null
    rm -rf "$PRIVATE_PULSE"
  fi
}
trap cleanup EXIT

# The fake service, on a free loopback port.
coproc FAKE { exec /usr/bin/python3 "$ROOT/tests/fake_service/server.py" --host 127.0.0.1 --port 0 --seed demo \
  --state-dir "$RUN_DIR/fake_service" 2>"$RUN_DIR/fake_service.log"; }
PIDS+=("$FAKE_PID")
read -r -t 20 ready <&"${FAKE[0]}" || { echo "run: the fake service did not start"; cat "$RUN_DIR/fake_service.log"; exit 1; }
PORT="${ready##*port=}"
BASE="http://127.0.0.1:$PORT"

# Every address the app uses points at the fake service.
export AUTH_BASE_URL_V2="$BASE/v2"
export AUTH_BASE_URL_V1="$BASE/v1"
export WEB_URL="$BASE/web"
export GEMINI_PROXY_URL="$BASE/ai"
export REMOTE_CONFIG_URL="$BASE/remote-config.json"
export SENTRY_DSN="$BASE/sentry"
export SENTRY_ENVIRONMENT="development"
export INTERNET_PROBE_URL="$BASE/health"

PRIVATE_DISPLAY=0
if [ -z "${DISPLAY:-}" ]; then
  PRIVATE_DISPLAY=1
  display=80
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1920x1080x24 -noreset -nolisten tcp >"$RUN_DIR/xvfb.log" 2>&1 &
  PIDS+=("$!")
  export DISPLAY=":$display"
  for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
  printf '<?xml version="1.0"?><JWM><FocusModel>click</FocusModel></JWM>\n' >"$RUN_DIR/jwmrc"
  jwm -f "$RUN_DIR/jwmrc" >/dev/null 2>&1 &
  PIDS+=("$!")
  echo "run: no display given; Vantrel runs on the private X server $DISPLAY"
fi

# Without a sound server nothing can be recorded: a private PulseAudio (as
# the tests have) with a null sink, whose monitor is the system audio, and a
# null source carrying silence as the microphone.
if ! pactl info >/dev/null 2>&1; then
  # A short path: the daemon's socket path has a length limit.
  PRIVATE_PULSE="$(mktemp -d /tmp/vantrel-run-pulse.XXXXXX)"
  export PULSE_RUNTIME_PATH="$PRIVATE_PULSE"
  export PULSE_STATE_PATH="$RUN_DIR/pulse-state"
  export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
  mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH"
  pulseaudio --daemonize=yes --exit-idle-time=-1 --system=false -n \
    --load="module-null-sink sink_name=vsink" \
    --load="module-null-source source_name=vmic description=Silent_microphone" \
    --load="module-native-protocol-unix" --log-target=file:"$RUN_DIR/pulse.log" >/dev/null 2>&1 || true
  for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  if pactl info >/dev/null 2>&1; then
    pactl set-default-source vmic >/dev/null
    echo "run: no sound server reachable; started a private PulseAudio for this run:" \
      "speakers \"vsink\" (a null sink), microphone \"vmic\" (silence) (log: .run/pulse.log)"
  else
    echo "run: no sound server reachable and the private PulseAudio did not start (log: .run/pulse.log);" \
      "recording needs one"
  fi
fi

echo "run: fake service at $BASE (log: .run/fake_service.log)"
echo "run: sign in as demo@vantrel.test with the password demo-password"
if [ "$PRIVATE_DISPLAY" = 1 ] || [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  # No desktop session to lean on: a D-Bus session of our own with an
  # unlocked keyring (as the tests have), kept in .run/ so that the saved
  # sign-in survives from one run to the next and nothing prompts.
  mkdir -p "$RUN_DIR/keyring"
  echo "run: keyring of this run in .run/keyring"
  dbus-run-session -- sh -c \
    'echo "" | XDG_DATA_HOME="$1" gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; shift; exec "$@"' \
    sh "$RUN_DIR/keyring" "$ROOT/$BUILD_DIR/bin/Vantrel" "$@"
else
  "$ROOT/$BUILD_DIR/bin/Vantrel" "$@"
fi
