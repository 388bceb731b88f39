#!/usr/bin/env bash
# Scale figures of the whole station and of the SDK alone on farms of N test
# cameras, side by side in one table (a benchmark, not a test): time from the
# start to every camera listed (found) and connected, resident memory per
# connected camera, and the idle CPU of station and farm. The station runs
# twice, with no camera and with N, for its memory per camera; the SDK-only
# program measures its own before and after.
#
#   station_scale_bench.sh BUILD_DIR [N=128] [IDLE_SECONDS=10]
#
# BUILD_DIR is a build with -DZD_BUILD_BENCH=ON; runs as root (network
# namespaces) with xvfb-run.
set -euo pipefail

build=$(realpath "$1") n=${2:-128} idle=${3:-10}
station=$build/tests/bench_zendrel_station/bench_station_scale
sdk=$build/tests/bench_kevrin_sdk/bench_kevrin_sdk
for p in "$station" "$sdk"; do
  [ -x "$p" ] || { echo "missing $p (build with -DZD_BUILD_BENCH=ON)" >&2; exit 2; }
done
work=$(mktemp -d /tmp/station-scale-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The station keeps its settings and log beside itself: each run gets a copy
# of the program in a folder of its own. Prints the run's result line.
run_station() {
  local app=$work/station$1
  mkdir -p "$app"
  cp "$station" "$app/"
  if ! (cd "$app" && TORVIK_MSGBOX_TEST=yes xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
        ./bench_station_scale "$1" "$idle" >out.txt 2>err.txt); then
    echo "the station run with $1 cameras failed:" >&2
    tail -n 20 "$app/err.txt" >&2
    exit 1
  fi
  grep '^result ' "$app/out.txt"
}
# key=value of a result line.
val() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<"$1"; }
# The first match of a sed expression in the SDK program's report.
sdkval() { sed -n "s/$1/\1/p" "$work/sdk.txt" | head -n 1; }

load0=$(cut -d' ' -f1-3 /proc/loadavg)
base=$(run_station 0)
full=$(run_station "$n")
if ! "$sdk" "$n" "$idle" >"$work/sdk.txt" 2>"$work/sdk.err"; then
  echo "the SDK-only run failed:" >&2
  cat "$work/sdk.txt" >&2
  grep -v '^\[\|^testcam: stopped' "$work/sdk.err" | tail -n 20 >&2
  exit 1
fi
load1=$(cut -d' ' -f1-3 /proc/loadavg)

sdk_found=$(sdkval '.*found .* all within \([0-9]*\) ms of init.*')
sdk_conn=$(sdkval '.*connected .* all within \([0-9]*\) ms of init.*')
sdk_rss0=$(sdkval '.*RSS \([0-9]*\) KiB before init.*')
sdk_rss1=$(sdkval '.*KiB before init, \([0-9]*\) KiB connected.*')
sdk_cpu=$(sdkval '.*idle CPU over .*: \([0-9.]*\) % of one core.*')
sdk_still=$(sdkval '.*; \([0-9]*\) of [0-9]* still connected.*')

st_rss0=$(val "$base" rss_idle_kib) st_rss1=$(val "$full" rss_idle_kib)
per() { awk -v a="$1" -v b="$2" -v n="$n" 'BEGIN { printf "%.1f", (b - a) / n }'; }

row() { printf '%-44s %14s %14s\n' "$@"; }
echo "Station and SDK alone on $n test cameras, idle spell $idle s (load average before $load0, after $load1)"
row "" "station" "SDK only"
row "start to all listed / found (ms)" "$(val "$full" listed_ms)" "$sdk_found"
row "start to all connected (ms)" "$(val "$full" connected_ms)" "$sdk_conn"
row "RSS with no camera / before init (KiB)" "$st_rss0" "$sdk_rss0"
row "RSS with all connected (KiB)" "$st_rss1" "$sdk_rss1"
row "RSS per connected camera (KiB)" "$(per "$st_rss0" "$st_rss1")" "$(per "$sdk_rss0" "$sdk_rss1")"
row "idle CPU, station (% of one core)" "$(val "$full" station_cpu)" "$sdk_cpu"
row "idle CPU, farm (% of one core)" "$(val "$full" farm_cpu)" "-"
row "idle CPU, station with no camera (%)" "$(val "$base" station_cpu)" "-"
row "still connected after the idle spell" "$(val "$full" still)/$n" "$sdk_still/$n"
row "threads with all connected" "$(val "$full" threads)" "-"
echo "The station's start is the program's start (settings, workers, SDK, window); the SDK's is its init."
