#!/usr/bin/env bash
# A private print server for tests.
#   cupsd.sh start DIR   starts cupsd with everything in DIR and prints the
#                        value for CUPS_SERVER (the socket DIR/cups.sock)
#   cupsd.sh stop DIR    stops it
# The default queue "label-capture" keeps every job as DIR/out/job-N.pdf,
# with its copy count in DIR/out/job-N.copies.
set -euo pipefail
cmd=${1:?start or stop}
dir=$(realpath -m "${2:?folder}")
here=$(cd "$(dirname "$0")" && pwd)

stop() {
  if [ -f "$dir/cupsd.pid" ]; then
    kill "$(cat "$dir/cupsd.pid")" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null || break; sleep 0.1; done
    rm -f "$dir/cupsd.pid"
  fi
}

if [ "$cmd" = stop ]; then stop; exit 0; fi
[ "$cmd" = start ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }
command -v cupsd >/dev/null || { echo "cupsd is not installed (tools/install-deps.sh installs it)" >&2; exit 1; }

mkdir -p "$dir"/{conf,spool/tmp,cache,state,logs,out,bin/backend}
chmod 0777 "$dir/out"
# cupsd runs its helpers from ServerBin: the system's, plus our backend.
for d in /usr/lib/cups/*; do
  [ "$(basename "$d")" = backend ] || ln -sfn "$d" "$dir/bin/$(basename "$d")"
done
sed "s|CAPTURE_DIR:?|CAPTURE_DIR:-$dir/out|" "$here/capture-backend" > "$dir/bin/backend/capture"
chmod 0700 "$dir/bin/backend/capture" # owned by root and private: runs as root

cat > "$dir/conf/cupsd.conf" <<CONF
Listen $dir/cups.sock
LogLevel warn
ErrorLog $dir/logs/error_log
AccessLog $dir/logs/access_log
PageLog $dir/logs/page_log
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat > "$dir/conf/cups-files.conf" <<CONF
ServerRoot $dir/conf
ServerBin $dir/bin
DataDir /usr/share/cups
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/logs/error_log
AccessLog $dir/logs/access_log
PageLog $dir/logs/page_log
User lp
Group lp
SystemGroup root
FileDevice No
Sandboxing Relaxed
CONF

stop
cupsd -t -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" >/dev/null
setsid cupsd -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" </dev/null >>"$dir/logs/cupsd.out" 2>&1 &
echo $! > "$dir/cupsd.pid"
for _ in $(seq 100); do [ -S "$dir/cups.sock" ] && break; sleep 0.1; done
[ -S "$dir/cups.sock" ] || { echo "cupsd did not start:" >&2; cat "$dir/logs/error_log" >&2 || true; exit 1; }
export CUPS_SERVER="$dir/cups.sock"
lpadmin -p label-capture -E -v capture:/ 2>/dev/null
lpadmin -d label-capture
echo "$dir/cups.sock"
