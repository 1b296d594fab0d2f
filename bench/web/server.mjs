// The benchmark's own static server, on 127.0.0.1 only. It serves folders
// under URL prefixes, counts what it served, and doubles as the browser's
// proxy: the browser is started with this server as its proxy for every
// host but the loopback, so any request that would leave the machine comes
// here instead, is refused, and is recorded. That is how the benchmark
// knows a page ran offline, workers and worklets included.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.wasm': 'application/wasm',
  '.css': 'text/css',
  '.json': 'application/json',
  '.png': 'image/png',
  '.woff': 'font/woff',
};

// The file under `root` that `urlPath` names, or null when it would leave
// the folder.
export function resolveInside(root, urlPath) {
  const full = path.resolve(root, '.' + path.posix.normalize('/' + urlPath));
  const base = path.resolve(root);
  return full === base || full.startsWith(base + path.sep) ? full : null;
}

export class BenchServer {
  // `mounts`: [[urlPrefix, folder], ...]; the longest prefix that fits wins.
  // The list may grow until the first request.
  constructor(mounts) {
    this.mounts = [...mounts];
    this.served = new Map();  // url path -> {file, bytes}
    this.outside = [];        // "GET http://host/..." or "CONNECT host:443"
    this.server = http.createServer((req, res) => this.handle(req, res));
    this.server.on('connect', (req, socket) => {
      this.outside.push(`CONNECT ${req.url}`);
      // The browser may drop the tunnel it asked for before it has read the
      // refusal: that is no fault of the run.
      socket.on('error', () => {});
      socket.end('HTTP/1.1 403 Forbidden\r\n\r\n');
    });
  }

  async listen() {
    await new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(0, '127.0.0.1', resolve);
    });
    this.port = this.server.address().port;
    this.origin = `http://127.0.0.1:${this.port}`;
    return this;
  }

  close() {
    this.server.closeAllConnections?.();
    return new Promise((resolve) => this.server.close(resolve));
  }

  resetCounts() {
    this.served.clear();
    this.outside.length = 0;
  }

  handle(req, res) {
    if (!req.url.startsWith('/')) {  // an absolute URL: a proxied request for another host
      this.outside.push(`${req.method} ${req.url}`);
      res.writeHead(403).end();
      return;
    }
    const urlPath = decodeURIComponent(new URL(req.url, this.origin).pathname);
    const mount = this.mounts.filter(([prefix]) => urlPath.startsWith(prefix))
      .reduce((best, m) => (!best || m[0].length > best[0].length ? m : best), null);
    let file = mount ? resolveInside(mount[1], urlPath.slice(mount[0].length)) : null;
    if (file && fs.statSync(file, { throwIfNoEntry: false })?.isDirectory()) file = path.join(file, 'index.html');
    let body;
    try {
      body = file ? fs.readFileSync(file) : null;
    } catch {
      body = null;
    }
    if (!body) {
      res.writeHead(404).end();
      return;
    }
    this.served.set(urlPath, { file, bytes: body.length });
    res.writeHead(200, {
      'content-type': kTypes[path.extname(file).toLowerCase()] ?? 'application/octet-stream',
      'content-length': body.length,
      'cache-control': 'no-store',
    });
    res.end(req.method === 'HEAD' ? undefined : body);
  }
}
