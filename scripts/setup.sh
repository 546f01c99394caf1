#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running need.
# Idempotent: when everything is present it prints nothing and touches nothing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git lld
  # the compiler the build takes first, and its sanitizer run-time
  clang libclang-rt-14-dev
  # libraries
  qt6-base-dev qt6-websockets-dev qt6-multimedia-dev qt6-svg-dev qt6-qpa-plugins
  qcoro-qt6-dev qtkeychain-qt6-dev libspdlog-dev libfmt-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libxcb1-dev libxcb-shm0-dev libxcb-xinput-dev libxcb-xtest0-dev libxtst-dev libx11-dev libx11-xcb-dev libxi-dev
  libpulse-dev libsodium-dev libgumbo-dev libcmark-gfm-dev libcmark-gfm-extensions-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # run time: media playback, fonts, icons
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  fonts-dejavu-core
  # test environment
  xvfb xauth x11-utils xdotool jwm imagemagick ffmpeg openssl curl time xterm stress-ng
  pulseaudio pulseaudio-utils
  dbus dbus-x11 gnome-keyring libsecret-tools
  # the "vantrel:" link handler's registration (xdg-mime, update-desktop-database)
  xdg-utils desktop-file-utils
  python3 python3-aiohttp python3-socketio python3-websocket
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "setup: installing ${#missing[@]} packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Another apt-get (an unattended upgrade, a second setup) may hold the locks:
# wait for them rather than fail at once. The timeout covers the package
# lock only; "update" fails at once while the lists lock is held, so it is
# tried again until the lock is free, for at most 10 minutes.
APT_WAIT=(-o DPkg::Lock::Timeout=600)
update_lists() {
  local deadline=$((SECONDS + 600)) said="" log
  log="$(mktemp)"
  while ! $SUDO apt-get "${APT_WAIT[@]}" update -qq 2>"$log"; do
    if ! grep -q "Could not get lock" "$log" || [ "$SECONDS" -ge "$deadline" ]; then
      cat "$log" >&2
      rm -f "$log"
      return 1
    fi
    if [ -z "$said" ]; then
      echo "setup: another apt-get holds the package lists lock; waiting for it (at most 10 minutes)"
      said=1
    fi
    sleep 3
  done
  cat "$log" >&2
  rm -f "$log"
  [ -n "$said" ] && echo "setup: the package lists lock is free"
  return 0
}
update_lists
$SUDO apt-get "${APT_WAIT[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
