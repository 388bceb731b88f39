#!/usr/bin/env bash
# Scale figures of the station on a farm of N test cameras (not a test): the
# time from the program's start to every camera logged in, the station's
# resident memory per connected camera, and the idle CPU of station and farm
# over 10 s once all are connected.
#
#   station_scale_bench.sh ZENDREL CAMERA_FARM N
set -euo pipefail

if [ "${1:-}" = --inside ]; then
  app=$2
  cams=$(ls -d "$FARM_DIR"/cam* | wc -l)
  export QT_QPA_PLATFORM=xcb TORVIK_MSGBOX_TEST=yes
  cd "$app"
  t0=$(date +%s%N)
  ./zendrel >out.txt 2>&1 &
  pid=$!
  deadline=$((SECONDS + 300))
  while :; do
    in=0
    for c in "$FARM_DIR"/cam*; do [ -s "$c/requests.jsonl" ] && in=$((in + 1)); done
    [ "$in" -eq "$cams" ] && break
    [ "$SECONDS" -lt "$deadline" ] || { echo "only $in of $cams logged in within 300 s"; break; }
    sleep 0.05
  done
  t1=$(date +%s%N)
  rss1=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)
  ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
  s0=$(ticks $pid); f0=$(cat /proc/[0-9]*/stat 2>/dev/null | awk '$2 == "(testcam)" {s += $14 + $15} END {print s + 0}')
  sleep 10
  s1=$(ticks $pid); f1=$(cat /proc/[0-9]*/stat 2>/dev/null | awk '$2 == "(testcam)" {s += $14 + $15} END {print s + 0}')
  hz=$(getconf CLK_TCK)
  echo "cameras: $cams logged in: $in"
  echo "start to all logged in: $(( (t1 - t0) / 1000000 )) ms"
  echo "station RSS with all connected: $rss1 kB (compare runs of two sizes for the cost per camera)"
  echo "idle CPU over 10 s: station $(( (s1 - s0) * 100 / hz / 10 ))%, farm $(( (f1 - f0) * 100 / hz / 10 ))% (all cameras)"
  kill "$pid"
  wait "$pid" || true
  exit 0
fi

zendrel=$1 farm=$2 n=$3
work=$(mktemp -d /tmp/station-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app/config"
cp "$zendrel" "$work/app/zendrel"
printf '[System]\nSyncSystemTime=1\n' >"$work/app/config/setup.ini"
"$farm" --cameras "$n" --dir "$work/farm" -- \
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "$(realpath "$0")" --inside "$work/app"
