#!/usr/bin/env bash
# The station's display goes (its X server ends: a display closed, a remote
# session dropped) while the station runs, in a network namespace of its own
# (loopback only). The toolkit then ends the process itself; the station ends
# as its close does first: no crash dump, no sanitizer report, the settings it
# could read written (each holds a line only the end writes), the log
# latch's count line written.
#
#   station_display_lost.sh ZENDREL TESTCAM CASE
#
# CASE:
#   flood     a test camera logged in, then a host announcing made-up
#             cameras, 1000 a second; the X server is killed once the station
#             drops them for room and leaves lines about them out.
#   start-box setup.ini unreadable, boxes shown: the X server ends while the
#             start's box about it is up, before the workers start.
#   end-box   setup.ini unreadable, boxes shown: the start's box answered,
#             the close button, and the X server is killed while the box
#             refusing to save setup.ini is up.
#   close     as flood, but the close button is clicked and the X server
#             killed once the window is gone, while the station stops.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/flood_station.sh"

if [ "${1:-}" = --inside ]; then
  # Inside the namespace.
  app=$2 testcam=$3 work=$4 case=$5
  ip link set lo up
  fail() {
    echo "station_display_lost: $case: $*" >&2
    cat "$app/out.txt" "$work/cam.txt" >&2 || true
    tail -n 15 "$app"/log/testlog* >&2 || true
    kill "${pid:-}" "${cam:-}" "${flood:-}" "${xserver:-}" 2>/dev/null || true
    exit 1
  }
  # An X server of its own, on a free display, which the test can end.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.txt" 2>&1 &
  xserver=$!
  # Its end is the test's doing, not worth a line of the shell's.
  disown "$xserver"
  deadline=$((SECONDS + 30))
  until [ -s "$work/display" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the X server did not start within 30 s"
    sleep 0.1
  done
  export DISPLAY=":$(cat "$work/display")"

  export QT_QPA_PLATFORM=xcb ZENDREL_ADAPTERS=lo
  if [ "$case" = flood ] || [ "$case" = close ]; then
    export TORVIK_MSGBOX_TEST=yes
    start_real_camera
  else
    # Every box is built and shown.
    unset TORVIK_MSGBOX_TEST
  fi
  cd "$app"
  ./zendrel >out.txt 2>&1 &
  pid=$!
  first=$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1) || true
  [ -n "$first" ] || fail "no window mapped within 60 s"
  # A window of the station other than $1, once one is visible.
  other_window() {
    local w deadline=$((SECONDS + 60))
    while :; do
      w=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$1" | head -n 1) || true
      [ -n "$w" ] && { echo "$w"; return 0; }
      [ "$SECONDS" -lt "$deadline" ] || return 1
      kill -0 "$pid" 2>/dev/null || return 1
      sleep 0.2
    done
  }
  click_close() {
    local geometry X Y WIDTH HEIGHT SCREEN WINDOW
    geometry=$(xdotool getwindowgeometry --shell "$1") || fail "the window went before its close"
    eval "$geometry"
    xdotool mousemove --sync $((X + WIDTH - 20)) $((Y + 20)) click 1
  }
  # Where the log stands before the display goes.
  mark() { wc -l <"$app/log/testlog"; }
  # A line each settings file holds once the station's end has written it,
  # which none of them holds before: setup.ini was written by the test
  # without it, the others are not there until the end writes them.
  written_line() {
    case $1 in
      setup.ini) echo 'ConfigVersion=1' ;;
      testSetup.ini) echo '[AutoTestPlan]' ;;
      printer.ini) echo 'LabelWidth=30' ;;
    esac
  }
  written() { grep -qxF "$(written_line "$1")" "$app/config/$1" 2>/dev/null; }
  # The files the end writes: all three, or the two the start could read.
  if [ "$case" = flood ] || [ "$case" = close ]; then
    files="setup.ini testSetup.ini printer.ini"
  else
    files="testSetup.ini printer.ini"
  fi
  # Before the end, no file holds what only the end writes.
  not_yet_written() {
    local f
    for f in $files; do
      ! written "$f" || fail "config/$f was written before the end"
    done
  }

  case $case in
    flood | close)
      wait_logged_in
      /usr/bin/python3 "$here/flood_answers.py" --count 180000 --rate 1000 --channels 1 --streams 2 >/dev/null &
      flood=$!
      # Made-up cameras are dropped for room, and the commands queued for
      # them meet "not find", a burst of thousands: once its first five are
      # written, the rest are left out as the display goes.
      deadline=$((SECONDS + 120))
      until grep -q 'more than [0-9]* cameras not logged in' "$app/log/testlog" &&
        [ "$(grep -c ' not find$' "$app/log/testlog")" -ge 5 ]; do
        [ "$SECONDS" -lt "$deadline" ] || fail "no room made and no \"not find\" latched within 120 s of the flood"
        kill -0 "$pid" 2>/dev/null || fail "the station ended during the flood"
        sleep 0.1
      done
      at=$(mark)
      not_yet_written
      if [ "$case" = flood ]; then
        kill -KILL "$xserver"
      else
        click_close "$first"
        deadline=$((SECONDS + 60))
        while xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; do
          [ "$SECONDS" -lt "$deadline" ] || fail "the window stayed after the close for 60 s"
          sleep 0.05
        done
        kill -KILL "$xserver"
      fi
      ;;
    start-box)
      at=$(mark)
      not_yet_written
      kill -TERM "$xserver"
      ;;
    end-box)
      xdotool key --window "$first" Return
      window=$(other_window "$first") || fail "no main window after the start's box"
      # The close writes the files before its box: they are judged before it.
      not_yet_written
      click_close "$window"
      other_window "$window" >/dev/null || fail "no box refusing to save setup.ini at the close"
      at=$(mark)
      kill -KILL "$xserver"
      ;;
  esac

  deadline=$((SECONDS + 120))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the station did not end within 120 s of its display"
    sleep 0.2
  done
  status=0
  wait "$pid" || status=$?
  kill "${flood:-}" "${cam:-}" 2>/dev/null || true
  wait 2>/dev/null || true

  echo "station_display_lost: $case: the station ended with status $status"
  # The toolkit ends with 1; after a close whose own end ran first, 0 as well.
  [ "$status" -eq 1 ] || { [ "$case" = close ] && [ "$status" -eq 0 ]; } || fail "status $status"
  [ -z "$(ls -A "$app/crashdir" 2>/dev/null)" ] || fail "crash dump: $(ls "$app/crashdir")"
  ! grep -q 'Sanitizer\|runtime error' "$app/out.txt" || fail "a sanitizer report"
  after=$(tail -n +"$((at + 1))" "$app/log/testlog")
  if [ "$case" = flood ] || [ "$case" = close ]; then
    # The lines left out since the last count line are counted at the end.
    grep -q 'more left out$' <<<"$after" || fail "no count line at the end"
    # What the test wrote in setup.ini is kept beside what the end wrote.
    grep -qx 'SyncSystemTime=1' "$app/config/setup.ini" || fail "config/setup.ini lost its SyncSystemTime=1"
  else
    [ -d "$app/config/setup.ini" ] || fail "the unread setup.ini was replaced"
  fi
  for f in $files; do
    written "$f" || fail "config/$f was not written at the end (no line \"$(written_line "$f")\")"
  done
  if [ "$case" != close ]; then
    grep -q '(apiit) a library ends the process with exit()' <<<"$after" || fail "no line says how the station ended"
  fi
  exit 0
fi

zendrel=$1 testcam=$2 case=$3
# Sanitizer builds: full stacks, so that the outside libraries' leaks match.
export LSAN_OPTIONS="suppressions=$here/../farm/station_smoke.supp:fast_unwind_on_malloc=0:print_suppressions=0"
work=$(mktemp -d /tmp/station-display-XXXXXX)
trap 'rm -rf "$work"' EXIT
if [ "$case" = start-box ] || [ "$case" = end-box ]; then
  make_station "$work" ''
  # A settings file the start cannot read: a box at the start, and one at the end.
  mkdir "$work/app/config/setup.ini"
else
  make_station "$work" '[System]\nSyncSystemTime=1\n[AutoExec]\nEnableAutoPreview=false\n'
fi
unshare -n -- bash "$0" --inside "$work/app" "$testcam" "$work" "$case"
