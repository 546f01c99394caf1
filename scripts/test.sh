#!/usr/bin/env bash
# The README's test command: installs what is missing, builds, and runs the
# whole test suite inside the test environment.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
echo "disk free before the build: $(df -h --output=avail . | tail -1)"
BUILD_DIR="${BUILD_DIR:-build}"
# VANTREL_BUILD_JOBS=N caps the compile jobs (a shared machine); Ninja's own
# default otherwise.
JOBS=(${VANTREL_BUILD_JOBS:+-j "$VANTREL_BUILD_JOBS"})
# CI builds a fresh clone in a new folder: relative paths let ccache reuse
# earlier compilations wherever the clone lies.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true
# Line tables only: enough for a failing test's backtrace, and both build
# trees fit a small disk.
CI_FLAGS=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_DEBUG="-g1")

# What each step cost, printed at the end (also when a step fails), so every
# CI log shows the build's and the tests' wall and CPU time and how much the
# compiler cache served.
COST_DIR="$(mktemp -d /tmp/vantrel-cost.XXXXXX)"
ccache_hits() { ccache --print-stats 2>/dev/null | awk '$1=="direct_cache_hit"||$1=="preprocessed_cache_hit"{h+=$2} $1=="cache_miss"{m+=$2} END{print h+0, m+0}'; }
read -r HITS_BEFORE MISSES_BEFORE < <(ccache_hits)
step() {
  local label="$1"; shift
  /usr/bin/time -f "%e %U %S" -o "$COST_DIR/$label" "$@"
}
report_cost() {
  echo "---- cost (load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores) ----"
  local f wall user sys
  for f in "$COST_DIR"/*; do
    [ -s "$f" ] || continue
    read -r wall user sys < <(tail -1 "$f")
    awk -v l="$(basename "$f")" -v w="$wall" -v u="$user" -v s="$sys" \
      'BEGIN{printf "%-16s %7.1f s wall %8.1f s CPU\n", l, w, u + s}'
  done
  # bash's own count of every child of this script, set-up included.
  local children
  times >"$COST_DIR/.times"  # not in a subshell: that would count only its own children
  children="$(tail -1 "$COST_DIR/.times")"
  awk -v t="$children" -v w="$SECONDS" 'BEGIN{n=split(t,a," "); c=0
    for(i=1;i<=n;i++){split(a[i],b,"m"); sub("s","",b[2]); c+=b[1]*60+b[2]}
    printf "%-16s %7.1f s wall %8.1f s CPU\n", "whole run", w, c}'
  local hits misses
  read -r hits misses < <(ccache_hits)
  hits=$((hits - HITS_BEFORE)); misses=$((misses - MISSES_BEFORE))
  if [ $((hits + misses)) -gt 0 ]; then
    awk -v h="$hits" -v m="$misses" 'BEGIN{printf "compiler cache   %d hits, %d misses (%.1f%% hit rate)\n", h, m, 100 * h / (h + m)}'
  fi
  rm -rf "$COST_DIR"
}
trap report_cost EXIT

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${CI_FLAGS[@]}" >/dev/null
step 1-build cmake --build "$BUILD_DIR" "${JOBS[@]}"
export ORIG_HOME="$HOME"
step 2-tests bash scripts/with-test-env.sh ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" "$@"

# The engine, the protocol, the records and the runner once more under
# AddressSanitizer and UndefinedBehaviorSanitizer: the capture and upload
# threads and the FFmpeg buffers are checked on every run, and the template
# runs and Ask AI answers (they outlive the screens that start them) too, and
# real players on both media back ends (each on a thread of its own, torn
# down there, and the program's exit after many of them). A tree of its own
# with only these test targets, so that it fits the time of a CI run.
# VANTREL_SANITIZED_TESTS=0 skips it.
if [ "${VANTREL_SANITIZED_TESTS:-1}" != 0 ]; then
  SAN_DIR="${SAN_BUILD_DIR:-build-asan}"
  SAN_TESTS=(engine_tests socketio_tests runner_tests chunk_writers_tests segment_backup_tests
             audio_capture_tests permissions_tests media_writer_tests upload_engine_tests
             meeting_channels_tests screen_recording_tests audio_recording_tests
             dictation_audio_tests voice_recorder_tests updater_tests media_module_tests
             records_tests storage_client_tests meeting_detection_tests
             templates_tests ask_ai_tests player_playback_tests_ffmpeg)
  # The player program runs once more on the other back end, under its own name.
  SAN_RUNS=("${SAN_TESTS[@]}" player_playback_tests_gstreamer)
  cmake -S . -B "$SAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON -DVANTREL_BUILD_BENCH=OFF "${CI_FLAGS[@]}" >/dev/null
  step 3-asan-build cmake --build "$SAN_DIR" "${JOBS[@]}" --target "${SAN_TESTS[@]}"
  # The first fault ends the test with a failure; leaks are left out (Qt's
  # and the toolkit's caches live until exit).
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=0:strict_string_checks=1:detect_stack_use_after_return=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  # A program split into parts runs as <name>.<part>.
  pattern="^($(IFS='|'; echo "${SAN_RUNS[*]}"))(\\.[a-z_]+)?\$"
  step 4-asan-tests bash scripts/with-test-env.sh ctest --test-dir "$SAN_DIR" --output-on-failure -j "$(nproc)" -R "$pattern"
fi
