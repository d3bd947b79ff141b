#!/usr/bin/env bash
# run_fuzzer.sh FUZZER SEEDS WORK ARTIFACTS
# Runs one libFuzzer target for KWILLO_FUZZ_SECONDS (default 20) on the
# committed seeds (read only). With KWILLO_FUZZ_KEEP=1 (`make fuzz`) what it
# finds is kept in WORK and read again by the next such run; otherwise it goes
# to a scratch folder, so a brief run under `make test` always starts from the
# seeds alone and takes the same time.
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3 artifacts=$4
seconds=${KWILLO_FUZZ_SECONDS:-20}
name=$(basename "$fuzzer")
mkdir -p "$artifacts"
if [ "${KWILLO_FUZZ_KEEP:-0}" = 1 ]; then
  mkdir -p "$work"
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  work=$scratch
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
  -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$work" "$seeds"
