// Echo peer over an independent KCP implementation: every frame (sync marker,
// 32-bit little-endian length, body) that arrives is sent back as one KCP
// message. Prints "PORT <n>" once listening; ends when stdin closes.
'use strict';
const path = require('path');
const dgram = require('dgram');

const moduleDir = process.argv[2];
const conv = parseInt(process.argv[3], 10);
const kcp = require(path.join(moduleDir, 'node_modules', 'node-kcp', 'build', 'Release', 'kcp.node'));
const MARKER = Buffer.from('B9&$_@&)2E', 'latin1');

const sock = dgram.createSocket('udp4');
let peer = null;
let obj = null;
let stream = Buffer.alloc(0);

function ensureKcp(rinfo) {
  if (obj) return;
  peer = { address: rinfo.address, port: rinfo.port };
  obj = new kcp.KCP(conv, peer);
  obj.nodelay(1, 10, 2, 1);
  obj.wndsize(1024, 1024);
  obj.output((data, size, ctx) => sock.send(data, 0, size, ctx.port, ctx.address));
}

function takeFrames() {
  for (;;) {
    const at = stream.indexOf(MARKER);
    if (at < 0 || stream.length < at + 14) return;
    const len = stream.readUInt32LE(at + 10);
    if (stream.length < at + 14 + len) return;
    const frame = stream.subarray(at, at + 14 + len);
    obj.send(Buffer.from(frame));
    stream = stream.subarray(at + 14 + len);
  }
}

sock.on('message', (msg, rinfo) => {
  ensureKcp(rinfo);
  obj.input(msg);
});

setInterval(() => {
  if (!obj) return;
  obj.update(Date.now() >>> 0);
  for (let m = obj.recv(); m; m = obj.recv()) {
    stream = Buffer.concat([stream, m]);
    takeFrames();
  }
  obj.flush();
}, 5);

sock.bind(0, '127.0.0.1', () => {
  process.stdout.write('PORT ' + sock.address().port + '\n');
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
setTimeout(() => process.exit(1), 60000);
