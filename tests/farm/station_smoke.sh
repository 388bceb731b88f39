#!/usr/bin/env bash
# The station started as an operator starts it, under a virtual X server, on
# the LAN of a farm of eight test cameras: the window maps, every camera logs
# in (its request record fills), "Search" lists them, "Execute" shows the
# first one's live picture, screen grabs are kept for a person to look at,
# the window's close button ends the program and the settings are written.
#
#   station_smoke.sh ZENDREL CAMERA_FARM SHOT.png
set -euo pipefail

if [ "${1:-}" = --inside ]; then
  # Inside the farm's namespace and the virtual X server.
  app=$2 shot=$3
  . "$(dirname "$0")/window_close.sh"
  cams=$(ls -d "$FARM_DIR"/cam* | wc -l)
  export QT_QPA_PLATFORM=xcb TORVIK_MSGBOX_TEST=yes
  # Started from its own folder, as the start script does.
  cd "$app"
  ./zendrel >out.txt 2>&1 &
  pid=$!
  fail() { echo "station_smoke: $*" >&2; cat "$app/out.txt" >&2; kill "$pid" 2>/dev/null || true; exit 1; }

  win=$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1) || true
  [ -n "$win" ] || fail "the window did not map within 60 s"

  # A camera takes requests only once logged in.
  deadline=$((SECONDS + 90))
  while :; do
    in=0
    for c in "$FARM_DIR"/cam*; do [ -s "$c/requests.jsonl" ] && in=$((in + 1)); done
    [ "$in" -eq "$cams" ] && break
    [ "$SECONDS" -lt "$deadline" ] || fail "$in of $cams cameras logged in within 90 s"
    kill -0 "$pid" 2>/dev/null || fail "the station ended early"
    sleep 0.2
  done
  echo "station_smoke: window $win mapped, $in of $cams cameras logged in"

  # The window maps before it is painted: grab until the screen is not all black.
  deadline=$((SECONDS + 60))
  brightest() {
    ffmpeg -nostdin -loglevel error -f x11grab -draw_mouse 0 -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 \
      -vf scale=192:108,format=gray -f rawvideo - | od -An -tu1 -v | tr -s ' ' '\n' | sort -n | tail -n 1
  }
  until [ "$(brightest)" -gt 0 ] 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.2
  done
  ffmpeg -nostdin -loglevel error -y -f x11grab -draw_mouse 0 -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 "$shot" \
    || fail "no screen grab"
  [ "$SECONDS" -lt "$deadline" ] || fail "the screen stayed black for 60 s (grab in $shot)"

  # Without automatic preview the device table shows: "Search" lists the
  # cameras there (a second grab, beside the first).
  eval "$(xdotool getwindowgeometry --shell "$win")"
  rows() {
    ffmpeg -nostdin -loglevel error -f x11grab -draw_mouse 0 -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 \
      -vf "crop=500:110:$((X + WIDTH - 530)):$((Y + 485))" -f md5 -
  }
  empty=$(rows)
  xdotool mousemove --sync $((X + WIDTH - 475)) $((Y + 436)) click 1
  deadline=$((SECONDS + 60))
  while [ "$(rows)" = "$empty" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "\"Search\" listed no camera within 60 s"
    sleep 0.2
  done
  # Then until two grabs agree: the rows are painted.
  last=$(rows)
  while [ "$(rows)" != "$last" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the device table kept changing for 60 s"
    last=$(rows)
  done
  ffmpeg -nostdin -loglevel error -y -f x11grab -draw_mouse 0 -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 \
    "${shot%.png}_search.png" || fail "no screen grab"

  # Automatic preview on, "Execute": the session takes the longest running
  # camera, its live picture shows (a third grab), "Stop" ends the session.
  xdotool mousemove --sync $((X + WIDTH - 237)) $((Y + 158)) click 1
  xdotool mousemove --sync $((X + WIDTH - 227)) $((Y + 87)) click 1
  # The brightest grey of a part of the screen (w h x y).
  brightestIn() {
    ffmpeg -nostdin -loglevel error -f x11grab -draw_mouse 0 -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 \
      -vf "crop=$1:$2:$3:$4,format=gray" -f rawvideo - | od -An -tu1 -v | tr -s ' ' '\n' | sort -n | tail -n 1
  }
  deadline=$((SECONDS + 60))
  until [ "$(brightestIn 1360 500 $((X + 10)) $((Y + 50)))" -gt 0 ] 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "\"Execute\" showed no live picture within 60 s"
    sleep 0.2
  done
  # The window is busy while the camera starts; then "Stop" is enabled (bright text).
  until [ "$(brightestIn 100 26 $((X + WIDTH - 277)) $((Y + 75)))" -gt 150 ] 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the window stayed busy after \"Execute\" for 60 s"
    sleep 0.2
  done
  ffmpeg -nostdin -loglevel error -y -f x11grab -draw_mouse 0 -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 \
    "${shot%.png}_execute.png" || fail "no screen grab"
  [ "$(wc -l <"$FARM_DIR/cam1/requests.jsonl")" -gt 1 ] || fail "the first camera took no request of the session"
  xdotool mousemove --sync $((X + WIDTH - 227)) $((Y + 87)) click 1

  close_and_wait "$win" "$pid" 60 || fail "the window's close button did not end the program within 60 s"
  wait "$pid" || fail "the station ended with status $?"
  for f in testSetup.ini printer.ini; do
    [ -s "$app/config/$f" ] || fail "config/$f was not written"
  done
  grep -q '^SyncSystemTime=1' "$app/config/setup.ini" && grep -q '^EnableBCSearch=' "$app/config/setup.ini" \
    || fail "config/setup.ini was not written"
  echo "station_smoke: closed, settings written"
  exit 0
fi

zendrel=$1 farm=$2 shot=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)
# Sanitizer builds: full stacks, so that the outside libraries' leaks match.
export LSAN_OPTIONS="suppressions=$here/station_smoke.supp:fast_unwind_on_malloc=0:print_suppressions=0"
work=$(mktemp -d /tmp/station-smoke-XXXXXX)
trap 'rm -rf "$work"' EXIT
# The settings go beside the program: a copy of it keeps the build tree clean.
mkdir -p "$work/app/config" "$(dirname "$shot")"
cp "$zendrel" "$work/app/zendrel"
# The operator's choice to set each camera's clock at login: the first request
# a camera takes after its login, so its request record shows the login.
printf '[System]\nSyncSystemTime=1\n[AutoExec]\nEnableAutoPreview=false\n' >"$work/app/config/setup.ini"
"$farm" --cameras 8 --dir "$work/farm" -- \
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "$0" --inside "$work/app" "$shot"
