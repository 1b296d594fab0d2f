// The web benchmark's own parts that can go wrong without a browser: what it
// reads from /proc, the figures, what it hands the pages, and its server.
// node --test bench/web/web_bench.test.mjs (no npm packages needed).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import {
  cpuBetween, fadingKeyScript, isPageFile, kTicksPerSecond, medianAndRange, parsePss, parseReady, parseStat,
  processKind, processTree, withKeys,
} from './measure.mjs';
import { BenchServer } from './server.mjs';

test('stat lines, the command name holding spaces and parentheses', () => {
  const rows = [
    ['41 (chromium) S 1 41 41 0 -1 4194560 0 0 0 0 250 50 0 0 20 0 30 0', { pid: 41, ppid: 1, ticks: 300 }],
    ['77 (Web Content (x)) R 41 41 41 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0', { pid: 77, ppid: 41, ticks: 10 }],
    ['9 (a) b) S 8 9 9 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0', { pid: 9, ppid: 8, ticks: 3 }],
    ['garbage', null],
  ];
  for (const [line, want] of rows) assert.deepEqual(parseStat(line), want, line);
});

test('this process is found in its own tree, with its CPU', () => {
  const mine = processTree(process.pid).find((p) => p.pid === process.pid);
  assert.ok(mine && mine.ticks >= 0 && Number.isFinite(mine.ticks));
  assert.ok(kTicksPerSecond > 0);
});

test('process kinds, from a plain and from a rewritten command line', () => {
  const rows = [
    ['/usr/lib/chromium/chromium\0--headless\0--user-data-dir=/tmp/p\0', 'browser'],
    ['/usr/lib/chromium/chromium --type=renderer --enable-features=X --lang=en-US', 'renderer'],
    ['/usr/lib/chromium/chromium\0--type=gpu-process\0--no-sandbox', 'gpu-process'],
    ['/usr/lib/chromium/chromium --type=utility --utility-sub-type=audio.mojom.AudioService --lang=en',
      'utility:audio.mojom.AudioService'],
  ];
  for (const [cmdline, want] of rows) assert.equal(processKind(cmdline.split(/[\0 ]+/)), want, cmdline);
});

test('PSS from smaps_rollup', () => {
  const text = '55d0-7ffd ---p 00000000 00:00 0 [rollup]\nRss:  204800 kB\nPss:  150016 kB\nPss_Anon: 1 kB\n';
  assert.deepEqual(parsePss(text), { pss: 150016, file: 0 });
  assert.deepEqual(parsePss(`${text}Pss_File: 90000 kB\nPss_Shmem: 4 kB\n`), { pss: 150016, file: 90000 });
  assert.equal(parsePss('Rss: 1 kB\n'), null);
});

test('CPU between two samples: a process that starts counts from zero', () => {
  const before = [{ pid: 1, ticks: 100, kind: 'browser' }, { pid: 2, ticks: 50, kind: 'renderer' }];
  const after = [{ pid: 1, ticks: 100 + kTicksPerSecond, kind: 'browser' },
    { pid: 2, ticks: 50 + 2 * kTicksPerSecond, kind: 'renderer' }, { pid: 4, ticks: kTicksPerSecond, kind: 'renderer' }];
  const got = cpuBetween(before, after);
  assert.equal(got.total, 4);
  assert.deepEqual(got.byKind, { browser: 1, renderer: 3 });
});

test('median and range', () => {
  const rows = [
    [[3, 1, 2], 1, ' %', '2.0 % (1.0-3.0)'],
    [[4, 1, 3, 2], 0, ' MB', '3 MB (1-4)'],  // the mean of the middle two, 2.5, as toFixed rounds it
    [[7], 0, ' ms', '7 ms'],
    [[], 0, '', '-'],
  ];
  for (const [values, digits, unit, want] of rows) assert.equal(medianAndRange(values, digits, unit), want, String(values));
});

test('the key script reaches the page as written, other parameters kept', () => {
  const script = '+2s 3 +8s space +1s';
  const url = withKeys('http://127.0.0.1:8000/page/?show=demo/', script);
  const seen = new URL(url).searchParams;  // as the page reads it
  assert.equal(seen.get('keys'), script);
  assert.equal(seen.get('show'), 'demo/');
});

test('the fading script leaves the menu waiting, then keeps keys coming for the whole time', () => {
  for (const seconds of [11, 20, 40.5]) {
    const tokens = fadingKeyScript(seconds).split(' ');
    assert.equal(tokens[0].startsWith('+'), true, 'a wait before the first key');
    assert.equal(tokens[1], '3');
    const total = tokens.filter((t) => t.startsWith('+')).reduce((s, t) => s + Number(t.slice(1, -1)), 0);
    assert.ok(total >= seconds, `${seconds} s: the script lasts ${total} s`);
    assert.equal(tokens.at(-2), 'space');
  }
});

test('how a page says its first screen is up', () => {
  assert.deepEqual(parseReady('state=menu'), { kind: 'state', value: 'menu' });
  assert.deepEqual(parseReady('console=kelvra: state menu'), { kind: 'console', value: 'kelvra: state menu' });
  for (const bad of ['menu', 'state=', 'title=x', 'console=(', undefined]) assert.throws(() => parseReady(bad), String(bad));
});

test('page files as against the show', () => {
  const rows = [['/kelvra/show/', false], ['/kelvra/index.html', true], ['/k/kelvra.wasm', true], ['/k/page.js', true],
    ['/k/w.mjs', true], ['/k/kelvra.css', true], ['/k/show/kelvra.000', false], ['/k/show/kelvra.doc', false],
    ['/fade/FADE.COM', false]];
  for (const [url, want] of rows) assert.equal(isPageFile(url), want, url);
});

// --- the server -----------------------------------------------------------

async function withServer(body) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'web-bench-test-'));
  fs.mkdirSync(path.join(dir, 'site', 'sub'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'site', 'index.html'), '<p>hi</p>');
  fs.writeFileSync(path.join(dir, 'site', 'sub', 'a.wasm'), Buffer.from([0, 97, 115, 109]));
  fs.writeFileSync(path.join(dir, 'secret'), 'not served');
  const server = await new BenchServer([['/p/', path.join(dir, 'site')]]).listen();
  try {
    await body(server);
  } finally {
    await server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// One raw request line, sent as is (no client tidies the path on the way).
function raw(server, request) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(server.port, '127.0.0.1', () => socket.write(request));
    let got = '';
    socket.on('data', (d) => { got += d; });
    socket.on('end', () => resolve(got));
    socket.on('error', reject);
  });
}

function get(server, urlPath) {
  return new Promise((resolve, reject) => {
    http.get(`${server.origin}${urlPath}`, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, type: res.headers['content-type'], body }));
    }).on('error', reject);
  });
}

test('the server serves its folders and nothing beside them', async () => {
  await withServer(async (server) => {
    const page = await get(server, '/p/');
    assert.equal(page.status, 200);
    assert.equal(page.body, '<p>hi</p>');
    assert.equal((await get(server, '/p/sub/a.wasm')).type, 'application/wasm');  // compiled as it streams in
    assert.equal((await get(server, '/p/missing.js')).status, 404);
    assert.equal((await get(server, '/elsewhere')).status, 404);
    for (const escape of ['/p/../secret', '/p/%2e%2e/secret', '/p/sub/..%2f..%2fsecret']) {
      const reply = await raw(server, `GET ${escape} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`);
      assert.match(reply, /^HTTP\/1.1 404/, escape);
    }
    assert.deepEqual([...server.served.keys()].sort(), ['/p/', '/p/sub/a.wasm']);
    assert.deepEqual(server.outside, []);
  });
});

test('as the proxy, the server refuses and records every request for another host', async () => {
  await withServer(async (server) => {
    const plain = await raw(server, 'GET http://example.org/x HTTP/1.1\r\nHost: example.org\r\nConnection: close\r\n\r\n');
    assert.match(plain, /^HTTP\/1.1 403/);
    const tunnel = await raw(server, 'CONNECT cdn.example.org:443 HTTP/1.1\r\nHost: cdn.example.org:443\r\n\r\n');
    assert.match(tunnel, /^HTTP\/1.1 403/);
    assert.deepEqual(server.outside, ['GET http://example.org/x', 'CONNECT cdn.example.org:443']);
    assert.equal(server.served.size, 0);
    // A browser that drops its tunnels at once, before the refusal: the
    // server goes on serving.
    for (let i = 0; i < 20; i++) {
      await new Promise((resolve) => {
        const socket = net.connect(server.port, '127.0.0.1', () => {
          socket.write('CONNECT cdn.example.org:443 HTTP/1.1\r\nHost: cdn.example.org:443\r\n\r\n');
          setTimeout(() => resolve(socket.resetAndDestroy()));
        });
      });
    }
    assert.equal((await get(server, '/p/')).status, 200);
  });
});
