#!/usr/bin/env bash
# A private print server for tests.
#   cupsd.sh start DIR   starts cupsd with everything in DIR and prints the
#                        value for CUPS_SERVER (the socket DIR/cups.sock)
#   cupsd.sh stop DIR    stops it
# Every queue keeps each job as DIR/out/job-N.pdf, with its copy count in
# DIR/out/job-N.copies. The queues "label-203", "label-300" and "label-600"
# are label printers of that many dots per inch (their PPDs say so and take
# the PDF as it is); "label-plain" is one whose PPD states no resolution;
# "label-default-300" one whose PPD states only *DefaultResolution: 300dpi,
# without a Resolution option; "label-capture", the default, is a 300-dpi one.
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

# A label printer of $1 dots per inch (none stated when empty) that takes PDF
# as it is, any page size; with $2 "default-only" the resolution is stated by
# *DefaultResolution alone, as a PPD may.
ppd() {
  local resolution="" name="Label Capture${1:+ $1 dpi}${2:+ $2}"
  [ -n "$1" ] && resolution="*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 10 AnySetup *Resolution
*DefaultResolution: $1dpi
*Resolution $1dpi/$1 dpi: \"<</HWResolution[$1 $1]>>setpagedevice\"
*CloseUI: *Resolution"
  [ "${2:-}" = default-only ] && resolution="*DefaultResolution: $1dpi"
  cat <<PPD
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "LABEL${1:-X}.PPD"
*Manufacturer: "Test"
*Product: "(Label Capture)"
*ModelName: "$name"
*ShortNickName: "$name"
*NickName: "$name"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/pdf 0 -"
$resolution
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: w288h432
*PageSize w288h432/4 x 6 in: "<</PageSize[288 432]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: w288h432
*PageRegion w288h432/4 x 6 in: "<</PageSize[288 432]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: w288h432
*ImageableArea w288h432/4 x 6 in: "0 0 288 432"
*DefaultPaperDimension: w288h432
*PaperDimension w288h432/4 x 6 in: "288 432"
*VariablePaperSize: True
*MaxMediaWidth: "576"
*MaxMediaHeight: "1440"
*HWMargins: 0 0 0 0
*CustomPageSize True: "pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice"
*ParamCustomPageSize Width: 1 points 1 576
*ParamCustomPageSize Height: 2 points 1 1440
*ParamCustomPageSize WidthOffset: 3 points 0 0
*ParamCustomPageSize HeightOffset: 4 points 0 0
*ParamCustomPageSize Orientation: 5 int 0 0
*DefaultFont: Courier
*Font Courier: Standard "(002.004S)" Standard ROM
PPD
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
for dpi in 203 300 600; do
  ppd "$dpi" > "$dir/label-$dpi.ppd"
  lpadmin -p "label-$dpi" -E -v capture:/ -P "$dir/label-$dpi.ppd" 2>/dev/null
done
ppd "" > "$dir/label-plain.ppd"
lpadmin -p label-plain -E -v capture:/ -P "$dir/label-plain.ppd" 2>/dev/null
ppd 300 default-only > "$dir/label-default-300.ppd"
lpadmin -p label-default-300 -E -v capture:/ -P "$dir/label-default-300.ppd" 2>/dev/null
lpadmin -p label-capture -E -v capture:/ -P "$dir/label-300.ppd" 2>/dev/null
lpadmin -d label-capture
echo "$dir/cups.sock"
