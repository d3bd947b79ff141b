#!/usr/bin/env bash
# Builds the AddressSanitizer and UndefinedBehaviorSanitizer build (with the
# libFuzzer targets when clang is there) and runs every test of both builds
# inside a private D-Bus session with a throw-away Secret Service
# (gnome-keyring), so the credential storage is real.
set -euo pipefail

build_dir=${1:-build}
asan_dir=${2:-build-asan}
jobs=${JOBS:-$(nproc)}

export QT_QPA_PLATFORM=offscreen
export LANG=C.UTF-8 LC_ALL=C.UTF-8

echo "== sanitizer build (tests, windows, fuzz targets) =="
JOBS=$jobs bash scripts/sanitizer-build.sh "$asan_dir"

sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/home" "$sandbox/runtime"
chmod 700 "$sandbox/runtime"

HOME="$sandbox/home" XDG_RUNTIME_DIR="$sandbox/runtime" CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}" \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  dbus-run-session -- bash -c '
    # A non-empty password: with an empty one the daemon creates no login
    # keyring and asks for one through a prompt that cannot appear headless.
    printf "kwillo-test" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
    export KWILLO_TEST_KEYRING=1
    echo "== sanitizer build: every test and each fuzz target briefly =="
    ctest --test-dir "$1" --output-on-failure -j"$2"
    echo "== full test suite =="
    env -u ASAN_OPTIONS -u UBSAN_OPTIONS ctest --test-dir "$0" --output-on-failure -j"$2"
  ' "$build_dir" "$asan_dir" "$jobs"
