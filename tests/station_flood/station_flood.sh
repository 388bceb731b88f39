#!/usr/bin/env bash
# The station as an operator starts it, under a virtual X server, in a network
# namespace of its own (loopback only), while a host on its LAN sends 3000
# search announcements, each claiming a camera of 256 channels and streams at
# an address where nothing listens. A test camera beside them logs in first,
# so the station is known to search and connect. The station's resident memory
# grows by less than 64 MB, and the window's close button ends it within 10 s.
#
#   station_flood.sh ZENDREL TESTCAM
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/../farm/window_close.sh"

if [ "${1:-}" = --inside ]; then
  # Inside the namespace and the virtual X server.
  app=$2 testcam=$3 work=$4
  ip link set lo up
  fail() {
    echo "station_flood: $*" >&2
    cat "$app/out.txt" "$work/cam.txt" >&2 || true
    tail -n 15 "$app"/log/testlog* >&2 || true
    kill "${pid:-}" "${cam:-}" 2>/dev/null || true
    exit 1
  }

  printf '{"SerialNo":"FLOOD-REAL","Address":"127.0.0.2","NetProtocolSet":128}\n' >"$work/search.json"
  "$testcam" --port 9101 --address 127.0.0.2 --deploy "$ZENDREL_DEPLOY_CONF" --password-file "$work/pass.txt" \
    --user admin --search-if lo --search-json "$work/search.json" --announce-ms 200 \
    --record "$work/requests.jsonl" >"$work/cam.txt" 2>&1 &
  cam=$!

  export QT_QPA_PLATFORM=xcb TORVIK_MSGBOX_TEST=yes ZENDREL_ADAPTERS=lo
  # Freed blocks are counted as resident while the sanitizer keeps them; a
  # small quarantine lets the count show what the station holds.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=4:allocator_release_to_os_interval_ms=500"
  cd "$app"
  ./zendrel >out.txt 2>&1 &
  pid=$!

  win=$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1) || true
  [ -n "$win" ] || fail "the window did not map within 60 s"
  deadline=$((SECONDS + 90))
  until [ -s "$work/requests.jsonl" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the test camera was not logged in within 90 s"
    kill -0 "$pid" 2>/dev/null || fail "the station ended early"
    sleep 0.2
  done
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

  /usr/bin/python3 "$here/flood_answers.py" --count 3000 --rate 100 --channels 256 --streams 256 &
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
  [ "$grew" -lt $((64 * 1024)) ] || fail "resident memory grew by ${grew} KiB (at most 64 MB)"

  start=$(date +%s%N)
  close_and_wait "$win" "$pid" 10 || fail "the close button did not end the station within 10 s"
  wait "$pid" || fail "the station ended with status $?"
  echo "station_flood: ended $((($(date +%s%N) - start) / 1000000)) ms after the click"
  kill "$cam" 2>/dev/null || true
  wait "$cam" 2>/dev/null || true
  exit 0
fi

zendrel=$1 testcam=$2
# Sanitizer builds: full stacks, so that the outside libraries' leaks match.
export LSAN_OPTIONS="suppressions=$here/../farm/station_smoke.supp:fast_unwind_on_malloc=0:print_suppressions=0"
work=$(mktemp -d /tmp/station-flood-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app/config"
cp "$zendrel" "$work/app/zendrel"
# Setting the camera's clock at login is the first request the camera records.
printf '[System]\nSyncSystemTime=1\n[AutoExec]\nEnableAutoPreview=false\n' >"$work/app/config/setup.ini"
# Keys and the login pair, readable by their owner only.
umask 077
printf '[deploy]\npacketKey=0f0e0d0c0b0a09080706050403020100\npasswordKey=8899aabbccddeeff0011223344556677\n' \
  >"$work/deploy.ini"
printf '[logins]\nDevUserName=admin\nDevPassword=flood-pass\nStreamProto1UserName=streamer\nStreamProto1Password=flood-pass\n' \
  >"$work/logins.ini"
printf 'flood-pass\n' >"$work/pass.txt"
umask 022
export ZENDREL_DEPLOY_CONF="$work/deploy.ini" ZENDREL_LOGINS_CONF="$work/logins.ini"
unshare -n -- xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  bash "$0" --inside "$work/app" "$testcam" "$work"
