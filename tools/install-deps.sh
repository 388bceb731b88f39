#!/usr/bin/env bash
# Installs every Debian package the station, its tests and benchmarks need,
# and the tests' npm peer (tools/kcp-peer, at the versions its lock file pins).
# Idempotent: when everything is present it changes nothing and asks no mirror.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

PKGS=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # Qt 5.15 (Core Gui Widgets Network Xml PrintSupport Concurrent Test) and linguist tools
  qtbase5-dev qtbase5-dev-tools qttools5-dev-tools libqt5svg5-dev qttranslations5-l10n
  # libraries the deliverables link
  libcjson-dev libcurl4-openssl-dev libzint-dev libqrencode-dev libcups2-dev
  # tests, fuzzers and benchmarks, and their independent oracles
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  zlib1g-dev libssl-dev openssl coreutils libc-bin
  iproute2 nftables ethtool python3 zbar-tools
  # the WebSocket transport's real peer (run with /usr/bin/python3)
  python3-websockets
  # label printing: a private print server, PDF readers, the label font
  cups poppler-utils fonts-wqy-microhei fontconfig ghostscript
  # update server peers of the self-update tests (FTP with TLS)
  vsftpd python3-pyftpdlib python3-openssl util-linux
  nodejs npm
  # HTTP Digest checks of the ONVIF client: lighttpd (mod_auth, mod_proxy) and htdigest
  lighttpd apache2-utils
  # schema checks of the ONVIF client's request bodies (xmllint)
  libxml2-utils
  # the media library: decoding and RTSP (libav*), the tests' reference decoder
  # (ffmpeg) and RTSP camera (GStreamer's RTSP server from /usr/bin/python3)
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev ffmpeg
  python3-gi gir1.2-gst-rtsp-server-1.0 gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-ugly
  # headless GUI runs
  xvfb xauth fonts-dejavu-core
  # a window manager for the desktop runs of the station; the X client library
  # the window asks whether one runs
  openbox libxcb1-dev
  # the station's smoke run: its window found and closed, a screen grab
  xdotool ffmpeg
  # the system bus of the power and session tests
  dbus-daemon
)

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# nodejs from another source may already provide npm.
if [ "${#missing[@]}" -gt 0 ] && command -v npm >/dev/null 2>&1; then
  missing=("${missing[@]/npm}")
fi
missing=($(printf '%s\n' "${missing[@]}" | sed '/^$/d'))

# The KCP interoperability test builds a native node addon: it needs node's
# headers, which Debian's nodejs keeps in libnode-dev.
if [ ! -f /usr/include/node/node.h ] && [ ! -f /usr/local/include/node/node.h ]; then
  missing+=(libnode-dev)
fi

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The KCP interoperability test's peer: the npm package node-kcp with its
# native addon, built against the installed node's headers (node-gyp would
# otherwise download them). Done again only when the lock file changes.
peer="$root/tools/kcp-peer"
addon="$peer/node_modules/node-kcp/build/Release/kcp.node"
stamp="$peer/node_modules/.installed-lock"
want=$(sha256sum "$peer/package-lock.json" | cut -d' ' -f1)
if [ ! -f "$addon" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  nodeprefix=$(dirname "$(dirname "$(readlink -f "$(command -v node)")")")
  for d in "$nodeprefix" /usr /usr/local; do
    if [ -f "$d/include/node/node.h" ]; then export npm_config_nodedir=$d; break; fi
  done
  echo "installing the npm peer of the tests in $peer"
  (cd "$peer" && npm ci --no-audit --no-fund --foreground-scripts)
  # npm releases that hold back install scripts need the build asked for.
  [ -f "$addon" ] || (cd "$peer" && npm rebuild node-kcp --foreground-scripts)
  [ -f "$addon" ] || { echo "node-kcp's addon was not built" >&2; exit 1; }
  echo "$want" > "$stamp"
fi

# The forms and labels ask for "Microsoft YaHei"; WenQuanYi Micro Hei stands in.
fontconf=$root/tools/fonts/60-zendrel-yahei.conf
if ! cmp -s "$fontconf" /etc/fonts/conf.d/60-zendrel-yahei.conf; then
  $SUDO install -m 0644 "$fontconf" /etc/fonts/conf.d/60-zendrel-yahei.conf
fi
