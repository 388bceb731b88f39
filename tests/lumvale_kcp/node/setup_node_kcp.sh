#!/bin/bash
# Installs the npm package node-kcp (an independent KCP implementation with a
# native addon) into the folder given, once; concurrent callers wait.
set -u
dir=$1
mkdir -p "$dir" || exit 2
exec 9>"$dir/.lock"
flock 9
addon="$dir/node_modules/node-kcp/build/Release/kcp.node"
[ -f "$addon" ] && exit 0
for tool in node npm python3 make g++; do
  command -v "$tool" >/dev/null 2>&1 || { echo "missing tool: $tool"; exit 2; }
done
cd "$dir" || exit 2
cat > package.json <<'EOF'
{
  "name": "kcp-interop-peer",
  "private": true,
  "dependencies": { "node-kcp": "1.0.13" },
  "allowScripts": { "node-kcp": true }
}
EOF
# node-gyp builds against the installed node's headers instead of downloading
# them (Debian's nodejs has them in libnode-dev).
prefix=$(dirname "$(dirname "$(readlink -f "$(command -v node)")")")
for d in "$prefix" /usr; do
  if [ -f "$d/include/node/node.h" ]; then export npm_config_nodedir=$d; break; fi
done
npm install --no-audit --no-fund --foreground-scripts >npm.log 2>&1 || { tail -20 npm.log; exit 3; }
# npm releases that skip dependency install scripts need the build asked for.
if [ ! -f "$addon" ]; then
  npm rebuild node-kcp --foreground-scripts >>npm.log 2>&1 || { tail -20 npm.log; exit 3; }
fi
[ -f "$addon" ] || { echo "node-kcp addon was not built"; tail -20 npm.log; exit 3; }
