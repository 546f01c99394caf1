#!/usr/bin/env bash
# The README's test command: installs what is missing, builds, and runs the
# whole test suite inside the test environment.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
echo "disk free before the build: $(df -h --output=avail . | tail -1)"
BUILD_DIR="${BUILD_DIR:-build}"
# CI builds a fresh clone in a new folder: relative paths let ccache reuse
# earlier compilations wherever the clone lies.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true
# Line tables only: enough for a failing test's backtrace, and the 57 test
# programs, each with the whole app library in it, fit a small disk.
CI_FLAGS=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_DEBUG="-g1")
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${CI_FLAGS[@]}" >/dev/null
cmake --build "$BUILD_DIR"
export ORIG_HOME="$HOME"
bash scripts/with-test-env.sh ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" "$@"

# The engine, the protocol, the records and the runner once more under
# AddressSanitizer and UndefinedBehaviorSanitizer: the capture and upload
# threads and the FFmpeg buffers are checked on every run. A tree of its own
# with only these test targets, so that it fits the time of a CI run.
# VANTREL_SANITIZED_TESTS=0 skips it.
if [ "${VANTREL_SANITIZED_TESTS:-1}" != 0 ]; then
  SAN_DIR="${SAN_BUILD_DIR:-build-asan}"
  SAN_TESTS=(engine_tests socketio_tests records_tests runner_tests chunk_writers_tests segment_backup_tests
             audio_capture_tests permissions_tests media_writer_tests upload_engine_tests
             meeting_channels_tests screen_recording_tests audio_recording_tests
             dictation_audio_tests voice_recorder_tests updater_tests media_module_tests
             multipart_upload_tests player_tests)
  cmake -S . -B "$SAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON -DVANTREL_BUILD_BENCH=OFF "${CI_FLAGS[@]}" >/dev/null
  cmake --build "$SAN_DIR" --target "${SAN_TESTS[@]}"
  # The first fault ends the test with a failure; leaks are left out (Qt's
  # and the toolkit's caches live until exit).
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=0:strict_string_checks=1:detect_stack_use_after_return=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  pattern="^($(IFS='|'; echo "${SAN_TESTS[*]}"))\$"
  bash scripts/with-test-env.sh ctest --test-dir "$SAN_DIR" --output-on-failure -j "$(nproc)" -R "$pattern"
fi
