#!/usr/bin/env bash
# Installs every Debian package the station, its tests and benchmarks need.
# Idempotent: when everything is present it changes nothing and asks no mirror.
set -euo pipefail

PKGS=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # Qt 5.15 (Core Gui Widgets Network Xml PrintSupport Concurrent Test) and linguist tools
  qtbase5-dev qtbase5-dev-tools qttools5-dev-tools libqt5svg5-dev
  # libraries the deliverables link
  libcjson-dev libcurl4-openssl-dev libzint-dev libqrencode-dev
  # tests, fuzzers and benchmarks, and their independent oracles
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  zlib1g-dev libssl-dev openssl coreutils libc-bin
  iproute2 nftables ethtool python3 zbar-tools
  nodejs npm
  # headless GUI runs
  xvfb xauth fonts-dejavu-core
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

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
echo "installing: ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
