// The web page's numbers, measured from outside as a person's browser would
// see them: Debian's chromium, headless, driven by puppeteer-core. Run it
// through web_bench.sh, which builds fade.com.
//
// For each page, in a fresh browser each run (runs alternate between the
// pages, so that a change of the machine's load hits both):
//   - the CPU of every chromium process over a stretch while the page fades
//     (from /proc: user + system time of all threads, as a share of one core);
//   - the largest PSS over that stretch of the page's renderer and the GPU
//     process together, and of all chromium processes;
//   - the files the page loaded (its download without the show, gzip -9);
//   - the time from the page's load event to its first screen (kelvra: the
//     menu; js-dos: the emulator's first frame).
// Every request for a host other than 127.0.0.1 goes to the benchmark's own
// server as the browser's proxy, is refused there and is reported.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import puppeteer from 'puppeteer-core';

import {
  cpuBetween, fadingKeyScript, isPageFile, loadAverage, median, medianAndRange, parseReady, processTree, pssKb,
  withKeys,
} from './measure.mjs';
import { BenchServer } from './server.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const { values: opt } = parseArgs({
  options: {
    'fade-com': { type: 'string' },
    kelvra: { type: 'string' },
    'kelvra-keys': { type: 'string' },
    'kelvra-show': { type: 'string' },
    'kelvra-ready': { type: 'string', default: 'state=menu' },
    'kelvra-settle': { type: 'string', default: '10' },
    'jsdos-settle': { type: 'string', default: '4' },
    'jsdos-args': { type: 'string', default: '' },
    seconds: { type: 'string', default: '20' },
    runs: { type: 'string', default: '3' },
    window: { type: 'string', default: '960x720' },
    chromium: { type: 'string', default: '/usr/bin/chromium' },
    json: { type: 'string' },
  },
});
const seconds = Number(opt.seconds);
const runs = Number(opt.runs);
const [width, height] = opt.window.split('x').map(Number);
if (!(seconds > 0) || !(runs >= 1) || !(width > 0) || !(height > 0)) {
  throw new Error('--seconds, --runs and --window WxH must be positive numbers');
}
if (!opt['fade-com'] && !opt.kelvra) throw new Error('nothing to measure: give --fade-com and/or --kelvra');

// The browser's flags: the same for both pages. The autoplay policy lets
// js-dos's sound start without a click, as kelvra's starts with the menu's
// key; both then play sound for the whole stretch.
function chromiumArgs(profile, proxyOrigin) {
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    `--proxy-server=${proxyOrigin}`,  // the loopback bypasses it: only other hosts come to us, and are refused
    '--autoplay-policy=no-user-gesture-required', `--window-size=${width},${height}`,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');  // chromium refuses to sandbox as root
  return args;
}

// Runs in the page before its own scripts: the load event's time, the time
// the first screen is up, and a tap on every sound going to the speakers.
function probe(ready) {
  const bench = { loadAt: null, readyAt: null, paintAt: null, taps: [] };
  window.__bench = bench;
  addEventListener('load', () => { bench.loadAt = performance.now(); }, { once: true });
  // Whether the page's code runs inside an animation frame's callback.
  let inFrame = false;
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => raf((t) => {
    inFrame = true;
    try {
      callback(t);
    } finally {
      inFrame = false;
    }
  });
  const mark = () => {
    if (bench.readyAt !== null) return;
    bench.readyAt = performance.now();
    // On screen once the frame that can hold the change has been painted:
    // when the next animation frame starts, if the change was made in one's
    // callback (that frame is painted right after); else the one after.
    const after = (frames) => raf(() => {
      if (frames > 1) after(frames - 1);
      else bench.paintAt = performance.now();
    });
    after(inFrame ? 1 : 2);
  };
  if (ready.kind === 'state') {
    const selector = `[data-state="${CSS.escape(ready.value)}"]`;
    new MutationObserver(() => { if (document.querySelector(selector)) mark(); })
      .observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-state'] });
  } else {
    const pattern = new RegExp(ready.value);
    for (const level of ['log', 'info', 'debug', 'warn']) {
      const original = console[level];
      console[level] = function (...args) {
        if (pattern.test(args.map(String).join(' '))) mark();
        return original.apply(this, args);
      };
    }
  }
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (destination, ...rest) {
    const result = connect.call(this, destination, ...rest);
    if (destination instanceof AudioDestinationNode) {
      let tap = bench.taps.find((t) => t.context === this.context);
      if (!tap) {
        tap = this.context.createAnalyser();
        tap.fftSize = 32768;
        bench.taps.push(tap);
      }
      connect.call(this, tap);
    }
    return result;
  };
}

// What reaches the speakers now: each sound context's state, clock and the
// peak of its last 32768 samples.
function soundNow() {
  return window.__bench.taps.map((tap) => {
    const samples = new Float32Array(tap.fftSize);
    tap.getFloatTimeDomainData(samples);
    let peak = 0;
    for (const v of samples) peak = Math.max(peak, Math.abs(v));
    return { state: tap.context.state, time: tap.context.currentTime, rate: tap.context.sampleRate, peak };
  });
}

// What gzip -9 makes of `bytes`, as a static server would send them (from
// standard input: no file name in the header).
function gzipSize(bytes) {
  const out = spawnSync('gzip', ['-9', '-c'], { input: bytes, maxBuffer: 1 << 30 });
  if (out.status !== 0) throw new Error(`gzip -9: ${out.stderr}`);
  return out.stdout.length;
}

// The files a page fetched from our server: raw and gzip -9 bytes; `entry`
// is the page's own address.
function downloads(server, entry) {
  return [...server.served].map(([url, { file, bytes }]) => ({
    url, bytes, gzip: gzipSize(fs.readFileSync(file)), page: url === entry || isPageFile(url),
  }));
}

// The same for a page served elsewhere on the loopback: the bodies the
// browser received.
async function downloadsFromResponses(responses, entry) {
  const out = [];
  for (const r of responses) {
    const body = await r.buffer().catch(() => null);
    if (!body) continue;
    const url = new URL(r.url()).pathname;
    out.push({ url, bytes: body.length, gzip: gzipSize(body), page: url === entry || isPageFile(url) });
  }
  return out;
}

async function distinctScreens(page, count, gapMs) {
  const seen = new Set();
  for (let i = 0; i < count; i++) {
    seen.add(await page.screenshot({ encoding: 'base64' }));
    await sleep(gapMs);
  }
  return seen.size;
}

async function measure(peer, server) {
  server.resetCounts();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvra-web-bench-profile-'));
  const loadBefore = loadAverage();
  const browser = await puppeteer.launch({
    executablePath: opt.chromium, ignoreDefaultArgs: true, pipe: true, defaultViewport: null,
    args: chromiumArgs(profile, server.origin),
  });
  try {
    const rootPid = browser.process().pid;
    const page = (await browser.pages())[0] ?? (await browser.newPage());
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    // A failed load is said by its address below, not by the console's
    // line without one.
    page.on('console', (m) => {
      if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text());
    });
    page.on('response', (r) => { if (r.status() >= 400) errors.push(`${r.status()} for ${r.url()}`); });
    page.on('requestfailed', (r) => errors.push(`${r.failure()?.errorText} for ${r.url()}`));
    const responses = [];
    if (peer.external) {
      page.on('response', (r) => { if (r.url().startsWith(peer.external) && r.status() === 200) responses.push(r); });
    }
    let timing = null;
    if (peer.ready) await page.evaluateOnNewDocument(probe, peer.ready);
    await page.goto(peer.url, { waitUntil: 'load', timeout: 60_000 });
    if (peer.ready) {
      try {
        await page.waitForFunction(() => window.__bench.paintAt !== null, { timeout: 30_000, polling: 50 });
      } catch {
        throw new Error(`${peer.name}: no first screen within 30 s of the load event (${errors.join('; ') || 'no error'})`);
      }
      timing = await page.evaluate(() => window.__bench);
    }
    await sleep(peer.settleS * 1000);

    // Frames drawn: js-dos's page counts the emulator's, kelvra's page its
    // paints of the canvas.
    const framesNow = () => page.evaluate(() => window.benchFrames ?? window.kelvra?.painted ?? null);
    const frames0 = await framesNow();
    const before = processTree(rootPid);
    const started = performance.now();
    // The largest sums over the stretch, in kB.
    const most = { page: 0, pageOwn: 0, all: 0, byKind: {} };
    // Each process's CPU as last seen, so that one that ends during the
    // stretch counts up to its last second.
    const lastSeen = new Map(before.map((p) => [p.pid, p]));
    for (;;) {
      const tree = processTree(rootPid).map((p) => ({ ...p, mem: pssKb(p.pid) ?? { pss: 0, file: 0 } }));
      for (const p of tree) lastSeen.set(p.pid, p);
      const sum = (list, f) => list.reduce((total, p) => total + f(p.mem), 0);
      const pageProcesses = tree.filter((p) => p.kind === 'renderer' || p.kind === 'gpu-process');
      most.page = Math.max(most.page, sum(pageProcesses, (m) => m.pss));
      most.pageOwn = Math.max(most.pageOwn, sum(pageProcesses, (m) => m.pss - m.file));
      most.all = Math.max(most.all, sum(tree, (m) => m.pss));
      for (const kind of new Set(tree.map((p) => p.kind))) {
        most.byKind[kind] = Math.max(most.byKind[kind] ?? 0, sum(tree.filter((p) => p.kind === kind), (m) => m.pss));
      }
      const left = seconds * 1000 - (performance.now() - started);
      if (left <= 0) break;
      await sleep(Math.min(1000, left));
    }
    const after = processTree(rootPid);
    const elapsed = (performance.now() - started) / 1000;
    const frames1 = await framesNow();
    for (const p of after) lastSeen.delete(p.pid);
    const cpu = cpuBetween(before, [...after, ...lastSeen.values()]);

    const sound = peer.ready ? await page.evaluate(soundNow) : [];
    const screens = await distinctScreens(page, 3, 150);
    const entry = new URL(peer.url).pathname;
    const files = peer.external ? await downloadsFromResponses(responses, entry) : downloads(server, entry);
    return {
      loadBefore, loadAfter: loadAverage(),
      cpuShare: cpu.total / elapsed,
      cpuByKind: Object.fromEntries(Object.entries(cpu.byKind).map(([k, v]) => [k, v / elapsed])),
      ended: lastSeen.size,
      pagePssMb: most.page / 1024, pageOwnPssMb: most.pageOwn / 1024, allPssMb: most.all / 1024,
      pssByKindMb: Object.fromEntries(Object.entries(most.byKind).map(([k, v]) => [k, v / 1024])),
      firstScreenMs: timing ? timing.paintAt - timing.loadAt : null,
      framesPerSecond: frames0 === null ? null : (frames1 - frames0) / elapsed,
      sound, screens, files, outside: [...server.outside], errors,
    };
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

function kelvraPeer(server) {
  if (!opt.kelvra) return null;
  const ready = parseReady(opt['kelvra-ready']);
  const keys = opt['kelvra-keys'] ?? fadingKeyScript(Number(opt['kelvra-settle']) + seconds + 10);
  let url;
  let external = null;
  if (/^https?:/.test(opt.kelvra)) {
    const given = new URL(opt.kelvra);
    if (!['127.0.0.1', 'localhost', '[::1]'].includes(given.hostname)) {
      throw new Error(`--kelvra ${opt.kelvra}: only a page on this machine (127.0.0.1) is measured`);
    }
    url = withKeys(given.href, keys);
    external = given.origin;
  } else {
    if (!fs.statSync(opt.kelvra, { throwIfNoEntry: false })?.isDirectory()) {
      throw new Error(`--kelvra ${opt.kelvra}: not a folder (give the built page's folder or its http://127.0.0.1 address)`);
    }
    server.mounts.unshift(['/kelvra/', path.resolve(opt.kelvra)]);
    // The show the page plays by default is its folder show/: the one given
    // takes its place.
    if (opt['kelvra-show']) server.mounts.unshift(['/kelvra/show/', path.resolve(opt['kelvra-show'])]);
    url = withKeys(`${server.origin}/kelvra/`, keys);
  }
  if (external && opt['kelvra-show']) throw new Error('--kelvra-show: only for a page given as a folder');
  return { name: 'kelvra', url, external, ready, keys, show: opt['kelvra-show'] ?? null, settleS: Number(opt['kelvra-settle']) };
}

function jsdosPeer(server, fadeDir) {
  if (!opt['fade-com']) return null;
  fs.copyFileSync(opt['fade-com'], path.join(fadeDir, 'FADE.COM'));
  const dist = path.join(here, 'node_modules', 'js-dos', 'dist');
  if (!fs.existsSync(path.join(dist, 'js-dos.js'))) throw new Error(`no ${dist}/js-dos.js: run npm ci in ${here}`);
  server.mounts.push(['/js-dos/', dist], ['/jsdos/', path.join(here, 'jsdos')], ['/fade/', fadeDir]);
  const version = JSON.parse(fs.readFileSync(path.join(here, 'node_modules', 'js-dos', 'package.json'))).version;
  const args = opt['jsdos-args'] ? `?args=${encodeURIComponent(opt['jsdos-args'])}` : '';
  const name = `js-dos ${version}${opt['jsdos-args'] ? ` (FADE.COM ${opt['jsdos-args']})` : ''}`;
  return { name, url: `${server.origin}/jsdos/${args}`, external: null,
    ready: { kind: 'state', value: 'frame' }, settleS: Number(opt['jsdos-settle']) };
}

// The host a refused request was for: "CONNECT host:443" or "GET http://host/...".
function hostOf(refused) {
  const target = refused.split(' ')[1];
  return target.includes('://') ? new URL(target).hostname : target.replace(/:\d+$/, '');
}

function report(peers, results, blankHosts) {
  const [a, b] = peers;
  const all = (peer, key) => results.get(peer.name).map((r) => r[key]);
  const kb = (files) => files.filter((f) => f.page).reduce((s, f) => s + f.gzip, 0) / 1024;
  const rows = [
    ['CPU over the stretch, all chromium processes (% of one core)', (p) => medianAndRange(all(p, 'cpuShare').map((v) => 100 * v), 1, ' %')],
    ['memory: renderer + GPU process, PSS (largest over the stretch)', (p) => medianAndRange(all(p, 'pagePssMb'), 0, ' MB')],
    ['the same without file-backed pages (chromium\'s code and data)', (p) => medianAndRange(all(p, 'pageOwnPssMb'), 0, ' MB')],
    ['memory: all chromium processes, PSS', (p) => medianAndRange(all(p, 'allPssMb'), 0, ' MB')],
    ['download without the show (html, js, wasm, css; gzip -9)', (p) => medianAndRange(all(p, 'files').map(kb), 0, ' KB')],
    ['load event to first screen (kelvra: the menu; js-dos: its first frame)', (p) => medianAndRange(all(p, 'firstScreenMs'), 0, ' ms')],
  ];
  console.log();
  console.log(`| ${runs} run${runs > 1 ? 's' : ''} each, median (range) | ${peers.map((p) => p.name).join(' | ')} |${b ? ' ratio |' : ''}`);
  console.log(`|---|${peers.map(() => '---|').join('')}${b ? '---|' : ''}`);
  for (const [label, f, i] of rows.map((r, i) => [...r, i])) {
    let ratio = '';
    if (b) {
      const pick = [(r) => r.cpuShare, (r) => r.pagePssMb, (r) => r.pageOwnPssMb, (r) => r.allPssMb, (r) => kb(r.files),
        (r) => r.firstScreenMs][i];
      const ma = median(results.get(a.name).map(pick));
      const mb = median(results.get(b.name).map(pick));
      ratio = ma ? ` ${(mb / ma).toFixed(2)} |` : ' - |';
    }
    console.log(`| ${label} | ${peers.map(f).join(' | ')} |${ratio}`);
  }
  console.log();
  for (const p of peers) {
    const rs = results.get(p.name);
    const kinds = [...new Set(rs.flatMap((r) => Object.keys(r.cpuByKind)))].sort();
    const byKind = kinds.map((k) => `${k} ${(100 * median(rs.map((r) => r.cpuByKind[k] ?? 0))).toFixed(1)} %`).join(', ');
    console.log(`${p.name}: CPU by process (medians): ${byKind}`);
    const memKinds = [...new Set(rs.flatMap((r) => Object.keys(r.pssByKindMb)))].sort();
    console.log(`${p.name}: largest PSS by process (medians): ${memKinds.map((k) => `${k} ${median(rs.map((r) => r.pssByKindMb[k] ?? 0)).toFixed(0)} MB`).join(', ')}`);
    const last = rs[rs.length - 1];
    console.log(`${p.name}: files (last run): ${last.files.map((f) => `${f.url} ${f.bytes} B, ${f.gzip} B gzip -9${f.page ? '' : ' (not the page)'}`).join('; ')}`);
    for (const [i, r] of rs.entries()) {
      const fps = r.framesPerSecond === null ? '' : `, ${r.framesPerSecond.toFixed(1)} frames/s`;
      const sound = r.sound.map((s) => `${s.state} ${s.rate} Hz, peak ${s.peak.toFixed(2)}`).join(' + ') || 'none';
      console.log(`  run ${i + 1}: load ${r.loadBefore} -> ${r.loadAfter}; CPU ${(100 * r.cpuShare).toFixed(1)} %${fps}; `
        + `sound: ${sound}; ${r.screens} distinct of 3 screenshots 150 ms apart`
        + `${r.ended ? `; ${r.ended} process(es) ended during the stretch (counted to their last second)` : ''}`);
      const own = r.outside.filter((o) => !blankHosts.has(hostOf(o)));
      if (own.length) console.log(`  run ${i + 1}: REFUSED requests for hosts that the empty page did not ask for: ${own.join(', ')}`);
      if (r.errors.length) console.log(`  run ${i + 1}: page errors: ${[...new Set(r.errors)].join(' | ')}`);
    }
  }
}

async function main() {
  const fadeDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvra-web-bench-fade-'));
  const server = await new BenchServer([]).listen();
  try {
    const peers = [jsdosPeer(server, fadeDir), kelvraPeer(server)].filter(Boolean);
    console.log(`load average at the start: ${loadAverage()} (${os.cpus().length} cores); `
      + `chromium ${spawnSync(opt.chromium, ['--version'], { encoding: 'utf8' }).stdout.trim()}; `
      + `window ${width}x${height}; ${seconds} s stretches`);
    for (const p of peers) {
      console.log(`${p.name}: ${p.url}${p.keys ? `  (key script: ${p.keys})` : ''}`
        + `${p.show ? `; its show: ${p.show}` : p.keys ? '; its show: the one beside the page' : ''}`);
    }
    if (!opt.kelvra) console.log('kelvra: not measured (no --kelvra: give the built page\'s folder or its address)');
    // What chromium asks of other hosts by itself, and costs, on an empty
    // page loaded from here as the others are, for as long as they run
    // (some of its own services ask only after a while).
    server.mounts.push(['/empty/', path.join(here, 'empty')]);
    const settleS = Math.max(...peers.map((p) => p.settleS)) + 5;
    const blank = await measure({ name: 'empty page', url: `${server.origin}/empty/`, ready: null, settleS }, server);
    const blankHosts = new Set(blank.outside.map(hostOf));
    console.log(`chromium on an empty page: CPU ${(100 * blank.cpuShare).toFixed(1)} %, PSS: renderer + GPU process `
      + `${blank.pagePssMb.toFixed(0)} MB (${blank.pageOwnPssMb.toFixed(0)} MB without files), `
      + `all processes ${blank.allPssMb.toFixed(0)} MB; `
      + `asked for (refused): ${[...blankHosts].join(', ') || 'nothing'}`);
    const results = new Map(peers.map((p) => [p.name, []]));
    for (let run = 1; run <= runs; run++) {
      for (const p of peers) {
        const r = await measure(p, server);
        results.get(p.name).push(r);
        console.error(`run ${run}/${runs} ${p.name}: CPU ${(100 * r.cpuShare).toFixed(1)} %, `
          + `page PSS ${r.pagePssMb.toFixed(0)} MB, first screen ${r.firstScreenMs.toFixed(0)} ms`);
      }
    }
    report(peers, results, blankHosts);
    if (opt.json) fs.writeFileSync(opt.json, JSON.stringify(Object.fromEntries(results), null, 1));
    const refused = [...results.values()].flat().some((r) => r.outside.some((o) => !blankHosts.has(hostOf(o))));
    console.log(refused ? '\nsome page asked for another host (refused): see the runs above'
      : '\nno page asked for any host but 127.0.0.1 beyond what chromium asks for on an empty page');
  } finally {
    await server.close();
    fs.rmSync(fadeDir, { recursive: true, force: true });
  }
}

await main();
