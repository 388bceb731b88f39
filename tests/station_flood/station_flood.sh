#!/usr/bin/env bash
# The station as an operator starts it, under a virtual X server, in a network
# namespace of its own (loopback only), while a host on its LAN sends search
# announcements, each claiming a camera of its own (serial number, address)
# at an address where nothing listens. A test camera beside them logs in
# first, so the station is known to search and connect. The station's
# resident memory grows by less than the given bound, and the window's close
# button ends it (its instance lock let go) within 10 s.
#
#   station_flood.sh ZENDREL TESTCAM [--count N] [--rate N] [--channels N]
#                    [--streams N] [--grow-mb N] [--close-while-dropping]
#                    [--gui-ping GUI_PING --gui-ms N --gui-seconds N]
#
# Without options: 3000 announcements, 100 a second, of cameras of 256
# channels and streams, 64 MB. --grow-mb 0 leaves memory unchecked;
# --close-while-dropping clicks only once the station has begun to drop the
# announced cameras as lost (20 s after their one answer), so that the close
# meets thousands being dropped and parked. With --gui-ping, the window
# answers every ping within --gui-ms for --gui-seconds from the first drop
# on, before the click: its thread, which runs its timers, stays responsive
# (time its thread or the X server spent waiting for a processor on a
# loaded machine is not the window's).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/../farm/window_close.sh"
. "$here/flood_station.sh"

if [ "${1:-}" = --inside ]; then
  # Inside the namespace and the virtual X server.
  app=$2 testcam=$3 work=$4
  count=$5 rate=$6 channels=$7 streams=$8 grow_mb=$9 while_dropping=${10}
  gui_ping=${11} gui_ms=${12} gui_seconds=${13}
  ip link set lo up
  fail() {
    echo "station_flood: $*" >&2
    cat "$app/out.txt" "$work/cam.txt" >&2 || true
    tail -n 15 "$app"/log/testlog* >&2 || true
    kill "${pid:-}" "${cam:-}" 2>/dev/null || true
    exit 1
  }

  start_real_camera

  export QT_QPA_PLATFORM=xcb TORVIK_MSGBOX_TEST=yes ZENDREL_ADAPTERS=lo
  # Freed blocks are counted as resident while the sanitizer keeps them; a
  # small quarantine lets the count show what the station holds.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=4:allocator_release_to_os_interval_ms=500"
  cd "$app"
  ./zendrel >out.txt 2>&1 &
  pid=$!

  win=$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1) || true
  [ -n "$win" ] || fail "the window did not map within 60 s"
  wait_logged_in
  rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }
  # Settled: two readings a second apart within 2 MB.
  base=$(rss)
  for _ in $(seq 30); do
    sleep 1
    now=$(rss)
    [ $((now - base)) -lt 2048 ] && [ $((base - now)) -lt 2048 ] && break
    base=$now
  done
  echo "station_flood: station at ${base} KiB before the announcements"

  /usr/bin/python3 "$here/flood_answers.py" --count "$count" --rate "$rate" --channels "$channels" \
    --streams "$streams" &
  flood=$!
  peak=$base
  while kill -0 "$flood" 2>/dev/null; do
    now=$(rss)
    [ "$now" -gt "$peak" ] && peak=$now
    kill -0 "$pid" 2>/dev/null || fail "the station ended during the announcements"
    sleep 0.5
  done
  wait "$flood"
  # The last answers are still being taken in.
  for _ in $(seq 10); do
    now=$(rss)
    [ "$now" -gt "$peak" ] && peak=$now
    sleep 0.5
  done
  grew=$((peak - base))
  echo "station_flood: peak ${peak} KiB, grown by ${grew} KiB"
  [ "$grow_mb" -eq 0 ] || [ "$grew" -lt $((grow_mb * 1024)) ] ||
    fail "resident memory grew by ${grew} KiB (at most ${grow_mb} MB)"

  if [ "$while_dropping" = 1 ]; then
    # A dropped camera leaves one line at its address.
    deadline=$((SECONDS + 60))
    until grep -q '127\.200\..* searched timeout' "$app"/log/testlog*; do
      [ "$SECONDS" -lt "$deadline" ] || fail "no announced camera was dropped within 60 s"
      kill -0 "$pid" 2>/dev/null || fail "the station ended before dropping the cameras"
      sleep 0.2
    done
    echo "station_flood: the station drops the announced cameras"
  fi
  if [ -n "$gui_ping" ]; then
    # The X server carries each ping and its answer.
    xserver=$(pgrep -f "^Xvfb ${DISPLAY} " | head -n 1) || true
    [ -n "$xserver" ] || fail "no X server of display ${DISPLAY} found"
    "$gui_ping" "$win" "$gui_seconds" "$gui_ms" "$pid" "$xserver" || fail "the window did not stay responsive"
    kill -0 "$pid" 2>/dev/null || fail "the station ended while pinged"
  fi

  start=$(date +%s%N)
  # The station has ended when it lets its instance lock go; what a sanitizer
  # build does after that (its leak check over the whole heap) is not the
  # station's and has a bound of its own.
  close_and_wait "$win" "$pid" 10 "$app" ||
    fail "the close button did not end the station within 10 s"
  echo "station_flood: ended $((($(date +%s%N) - start) / 1000000)) ms after the click"
  deadline=$((SECONDS + 120))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the station's process did not exit within 120 s of its end"
    sleep 0.2
  done
  wait "$pid" || fail "the station ended with status $?"
  kill "$cam" 2>/dev/null || true
  wait "$cam" 2>/dev/null || true
  exit 0
fi

zendrel=$1 testcam=$2
shift 2
count=3000 rate=100 channels=256 streams=256 grow_mb=64 while_dropping=0
gui_ping='' gui_ms=200 gui_seconds=10
while [ $# -gt 0 ]; do
  case $1 in
    --count) count=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --channels) channels=$2; shift 2 ;;
    --streams) streams=$2; shift 2 ;;
    --grow-mb) grow_mb=$2; shift 2 ;;
    --close-while-dropping) while_dropping=1; shift ;;
    --gui-ping) gui_ping=$2; shift 2 ;;
    --gui-ms) gui_ms=$2; shift 2 ;;
    --gui-seconds) gui_seconds=$2; shift 2 ;;
    *) echo "station_flood: unknown option $1" >&2; exit 2 ;;
  esac
done
# Sanitizer builds: full stacks, so that the outside libraries' leaks match.
export LSAN_OPTIONS="suppressions=$here/../farm/station_smoke.supp:fast_unwind_on_malloc=0:print_suppressions=0"
work=$(mktemp -d /tmp/station-flood-XXXXXX)
trap 'rm -rf "$work"' EXIT
# Setting the camera's clock at login is the first request the camera records.
make_station "$work" '[System]\nSyncSystemTime=1\n[AutoExec]\nEnableAutoPreview=false\n'
unshare -n -- xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  bash "$0" --inside "$work/app" "$testcam" "$work" "$count" "$rate" "$channels" "$streams" "$grow_mb" \
  "$while_dropping" "$gui_ping" "$gui_ms" "$gui_seconds"
