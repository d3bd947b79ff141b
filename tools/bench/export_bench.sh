#!/usr/bin/env bash
# `kwillo-cli export` of many notes in each form, beside `cp` of the same
# number of bytes, on all cores and on two (taskset -c 0,1): wall time and
# peak resident memory of the whole process (GNU time), medians of 3 runs.
#   export_bench.sh BENCH_FILL KWILLO_CLI [NOTES]
set -euo pipefail
fill=$1
cli=$2
notes=${3:-100000}
runs=3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$fill" "$work/data" "$notes"
printf 'bench password\n' >"$work/pw"

# One measured run: prints "seconds peak_kb".
measure() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
    cat "$work/err" >&2
    exit 1
  }
  cat "$work/time"
}

# Median of runs of a command: prints "seconds peak_kb".
median() {
  for ((i = 0; i < runs; i++)); do measure "$@"; done | sort -n -k1,1 | sed -n "$(((runs + 1) / 2))p"
}

printf '%-6s %-5s %10s %10s %9s %8s %9s %11s %12s\n' form cores export_s export_MB file_MB cp_s cp_MB time/cp peak/file
for cores in all 2; do
  pin=()
  [ "$cores" = 2 ] && pin=(taskset -c 0,1)
  for form in kwbak txt docx; do
    out="$work/out.$form"
    rm -f "$out"
    read -r secs kb < <(median "${pin[@]}" "$cli" --data-dir "$work/data" export --format "$form" \
      --output "$out" --password-file "$work/pw")
    bytes=$(stat -c %s "$out")
    read -r cp_secs cp_kb < <(median "${pin[@]}" cp "$out" "$work/copy")
    awk -v f="$form" -v c="$cores" -v s="$secs" -v k="$kb" -v b="$bytes" -v cs="$cp_secs" -v ck="$cp_kb" 'BEGIN {
      printf "%-6s %-5s %10.2f %10.1f %9.1f %8.2f %9.1f %11.1f %12.2f\n",
        f, c, s, k / 1024, b / 1048576, cs, ck / 1024, (cs > 0 ? s / cs : 0), k * 1024 / b }'
  done
done
