#!/usr/bin/env bash
# Runs the core tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# then every test of the main build inside a private D-Bus session with a
# throw-away Secret Service (gnome-keyring), so the credential storage is real.
set -euo pipefail

build_dir=${1:-build}
asan_dir=${2:-build-asan}
jobs=$(nproc)

export QT_QPA_PLATFORM=offscreen
export LANG=C.UTF-8 LC_ALL=C.UTF-8

echo "== sanitizer build of the core tests =="
cmake -S . -B "$asan_dir" -DCMAKE_BUILD_TYPE=Debug -DKWILLO_SANITIZE=ON -DKWILLO_GUI=OFF -DKWILLO_BENCH=OFF >/dev/null
cmake --build "$asan_dir" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$asan_dir" --output-on-failure -j"$jobs"

echo "== full test suite =="
sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/home" "$sandbox/runtime"
chmod 700 "$sandbox/runtime"

HOME="$sandbox/home" XDG_RUNTIME_DIR="$sandbox/runtime" CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}" \
  dbus-run-session -- bash -c '
    # A non-empty password: with an empty one the daemon creates no login
    # keyring and asks for one through a prompt that cannot appear headless.
    printf "kwillo-test" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
    export KWILLO_TEST_KEYRING=1
    ctest --test-dir "$0" --output-on-failure -j"$1"
  ' "$build_dir" "$jobs"
