# Sourced by the scripts that run the station under a virtual X server.

# Clicks the title bar's close button of window $1 (at its top right;
# CLOSE_FROM_RIGHT and CLOSE_FROM_TOP move the click) and waits until process
# $2 has ended, at most $3 seconds; fails when the window is gone or the
# process still runs then. With a fourth argument, the station's program
# folder (which it holds locked), the wait ends as soon as the station lets the
# lock go (its workers stopped, its settings written).
close_and_wait() {
  local win=$1 pid=$2 limit=$3 lock=${4:-} geometry X Y WIDTH HEIGHT SCREEN WINDOW deadline
  geometry=$(xdotool getwindowgeometry --shell "$win") || return 1
  eval "$geometry"
  xdotool mousemove --sync $((X + WIDTH - ${CLOSE_FROM_RIGHT:-20})) $((Y + ${CLOSE_FROM_TOP:-20})) click 1
  deadline=$((SECONDS + limit))
  while kill -0 "$pid" 2>/dev/null; do
    [ -z "$lock" ] || ! flock -n "$lock" true 2>/dev/null || return 0
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
