// The web page in headless Chromium, as a person would use it: the page
// that `kelvra-tool web` writes, served from this machine (or opened from
// the disk), against the headless PC's own screens and sound for the same
// show and keys.
//
// usage: node page_test.mjs KELVRA-TOOL CASE...   (cases: menu fade esc
//        folder hostile beside pcm single fullscreen touch volume suspended
//        drop; all when none is given)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const puppeteer = await import('puppeteer-core').then((m) => m.default, () => {
  console.log('FAIL: puppeteer-core is not installed in tests/web: run scripts/setup.sh --web (npm ci there)');
  process.exit(1);
});

const here = path.dirname(fileURLToPath(import.meta.url));
const [tool, ...askedCases] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvra-web-'));
const helpers = path.join(here, '..', 'e2e', 'lib', 'desktop_helpers.py');

// --- The headless PC's side ------------------------------------------------------------

function run(args) {
  return execFileSync(tool, args, { encoding: 'latin1', maxBuffer: 64 << 20 });
}

// A PNG as the tool writes it (8-bit RGB or RGBA, not interlaced): its RGB.
function readPng(file) {
  const b = fs.readFileSync(file);
  let at = 8, w = 0, h = 0, channels = 3;
  const idat = [];
  while (at < b.length) {
    const len = b.readUInt32BE(at), type = b.toString('latin1', at + 4, at + 8);
    const data = b.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') {
      w = data.readUInt32BE(0);
      h = data.readUInt32BE(4);
      if (data[8] !== 8 || data[12] !== 0) throw new Error(`${file}: not an 8-bit plain PNG`);
      channels = { 2: 3, 6: 4 }[data[9]];
    } else if (type === 'IDAT') idat.push(data);
    at += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = w * channels;
  const rgb = new Uint8Array(w * h * 3);
  let prev = new Uint8Array(stride);
  for (let y = 0; y < h; y++) {
    const f = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const cur = new Uint8Array(stride);
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? cur[x - channels] : 0, up = prev[x], c = x >= channels ? prev[x - channels] : 0;
      const p = a + up - c, pa = Math.abs(p - a), pb = Math.abs(p - up), pc = Math.abs(p - c);
      const pred = [0, a, up, (a + up) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? up : c][f];
      cur[x] = (line[x] + pred) & 255;
    }
    for (let x = 0; x < w; x++) for (let k = 0; k < 3; k++) rgb[(y * w + x) * 3 + k] = cur[x * channels + k];
    prev = cur;
  }
  return { w, h, rgb };
}

// The window's rule, written a second time: the largest 4:3 area, the
// picture enlarged by the largest whole factor, then resampled linearly
// with pixel centres aligned, weights in 256ths (media/sharp_axis.h).
function fit4x3(w, h) {
  let aw, ah;
  if (w * 3 >= h * 4) {
    ah = h;
    aw = Math.min(w, Math.floor((h * 4 + 1) / 3));
  } else {
    aw = w;
    ah = Math.min(h, Math.floor((w * 3 + 2) / 4));
  }
  return { x: Math.floor((w - aw) / 2), y: Math.floor((h - ah) / 2), w: aw, h: ah };
}
function taps(source, dest) {
  const factor = Math.floor(dest / source) > 1 ? Math.floor(dest / source) : 1;
  const enlarged = source * factor;
  const out = [];
  for (let d = 0; d < dest; d++) {
    let pos = Math.floor(((2 * d + 1) * enlarged * 256) / (2 * dest)) - 128;
    pos = Math.min(Math.max(pos, 0), (enlarged - 1) * 256);
    const e0 = Math.floor(pos / 256), e1 = Math.min(e0 + 1, enlarged - 1);
    out.push([Math.floor(e0 / factor), Math.floor(e1 / factor), pos % 256]);
  }
  return out;
}
function scaledSharp(img, w, h) {
  const area = fit4x3(w, h);
  const out = new Uint8Array(w * h * 3);
  const tx = taps(img.w, area.w), ty = taps(img.h, area.h);
  const blend = (a, b, wt) => Math.floor((a * (256 - wt) + b * wt + 128) / 256);
  for (let y = 0; y < area.h; y++) {
    const [y0, y1, wy] = ty[y];
    for (let x = 0; x < area.w; x++) {
      const [x0, x1, wx] = tx[x];
      for (let k = 0; k < 3; k++) {
        const p = (yy, xx) => img.rgb[(yy * img.w + xx) * 3 + k];
        const top = blend(p(y0, x0), p(y0, x1), wx), bottom = blend(p(y1, x0), p(y1, x1), wx);
        out[((area.y + y) * w + area.x + x) * 3 + k] = blend(top, bottom, wy);
      }
    }
  }
  return out;
}

// --- The page's side --------------------------------------------------------------------

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
// A static server of files only, without folder listings (the page then
// asks for each show file by its name), on this machine only.
function serve(root) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x/');
    const file = path.join(root, decodeURIComponent(url.pathname));
    if (!file.startsWith(root)) return res.writeHead(403).end();
    const target = url.pathname.endsWith('/') ? path.join(file, 'index.html') : file;
    fs.readFile(target, (err, data) => {
      if (err) return res.writeHead(404).end();
      res.writeHead(200, { 'Content-Type': types[path.extname(target)] || 'application/octet-stream' }).end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// A browser of its own for each case. Most let a page sound by itself (a
// script's run has no person to press a key before the first sound); with
// `gestures`, as browsers are by default, a page sounds only after a key
// press, a click or a touch.
async function browser({ gestures = false } = {}) {
  const profile = fs.mkdtempSync(path.join(work, 'profile-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (!gestures) args.push('--autoplay-policy=no-user-gesture-required');
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const b = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  b.opened = [];
  return b;
}

// `before` runs in the page before its own scripts, at every load.
async function openPage(b, url, viewport = { width: 1000, height: 800 }, before = null) {
  const page = await b.newPage();
  await page.setViewport(viewport);
  if (before) await page.evaluateOnNewDocument(before);
  page.log = [];
  page.on('console', (m) => page.log.push(m.text()));
  page.on('pageerror', (e) => page.log.push(`page error: ${e.message}`));
  // Whatever the page's policy refuses is a part of it that does not work.
  await page.evaluateOnNewDocument(() => document.addEventListener('securitypolicyviolation',
    (e) => console.log(`refused by the page's policy: ${e.violatedDirective} ${e.blockedURI}`)));
  b.opened.push(page);
  await page.goto(url);
  return page;
}

// What went wrong in any page of a case that the case itself did not look at.
function pageTrouble(b) {
  return b.opened.flatMap((p) => p.log.filter((l) => /^page error: |^refused by the page's policy/.test(l)));
}

// Waits for a console line of the page, without running anything in it:
// whatever a test runs in a page counts there as a person's gesture.
async function waitLog(page, pattern, seconds) {
  for (const until = Date.now() + seconds * 1000; !page.log.some((l) => pattern.test(l));) {
    if (Date.now() > until) throw new Error(`the page never said ${pattern}; its console: ${page.log.join(' | ')}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function waitState(page, state, seconds = 20) {
  try {
    await page.waitForFunction((s) => document.documentElement.dataset.state === s, { timeout: seconds * 1000 }, state);
  } catch {
    const now = await page.evaluate(() => document.documentElement.dataset.state);
    throw new Error(`the page did not reach "${state}" within ${seconds} s (it is "${now}"); its console: ${page.log.join(' | ')}`);
  }
}

// Waits until the canvas shows one of the screens (native PNGs) scaled
// sharp to its size; says how it differed last. The comparison runs in the
// page, so that the test takes little of the page's time.
async function waitCanvasIs(page, pngs, seconds) {
  const refs = pngs.map(readPng);
  const until = Date.now() + seconds * 1000;
  let size = '', last = '';
  for (;;) {
    const now = await page.evaluate(() => `${document.getElementById('screen').width}x${document.getElementById('screen').height}`);
    if (now !== size) {
      size = now;
      const [w, h] = size.split('x').map(Number);
      const wanted = refs.map((r) => Buffer.from(scaledSharp(r, w, h)).toString('base64'));
      await page.evaluate((list) => {
        window.testRefs = list.map((b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
      }, wanted);
    }
    const d = await page.evaluate(() => {
      const c = document.getElementById('screen');
      const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let best = null;
      for (const ref of window.testRefs) {
        if (ref.length !== (px.length / 4) * 3) continue;
        let n = 0, first = -1;
        for (let i = 0, j = 0; j < ref.length; i += 4, j += 3) {
          if (px[i] !== ref[j] || px[i + 1] !== ref[j + 1] || px[i + 2] !== ref[j + 2]) {
            n++;
            if (first < 0) first = j / 3;
          }
        }
        if (!best || n < best.n) best = { n, first };
      }
      return best;
    });
    if (d && d.n === 0) return;
    if (d) last = `${size}: ${d.n} pixels differ, the first at ${d.first}`;
    if (Date.now() > until) throw new Error(`the canvas never showed the headless screen scaled sharp (${last})`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

function check(ok, text) {
  if (!ok) throw new Error(text);
}

// --- Shows and their references ------------------------------------------------------------

const demo = path.join(work, 'demo');
run(['make-demo', demo]);
const site = path.join(work, 'site');
run(['web', site]);
function shot(dir, keys, spec) {
  const file = path.join(work, `${path.basename(dir)}-${spec.replace(/[^a-z0-9]/gi, '_')}.png`);
  if (!fs.existsSync(file)) {
    const flag = spec.startsWith('key:') ? '--shot-on-key' : '--shot-at';
    execFileSync(tool, ['run', '--dir', dir, '--keys', keys, flag, `${spec.replace(/^key:/, '')}:${file}`], { stdio: 'ignore' });
  }
  return file;
}
// The menu with the cursor shown and hidden (it changes every 8 frames: 0.5 s
// and 0.6 s are frames 35 and 42, one in each phase), and
// the first picture once its fade-in is over.
const menuShots = () => [shot(demo, '+2s esc', '0.5s'), shot(demo, '+2s esc', '0.6s')];
const pictureShot = (dir, choice) => shot(dir, `${choice} +30s esc`, 'key:2');

// A small show of two-colour pictures and tones, one name in capitals, and
// the same show in a .zip, inside a folder of its own.
function toneShow() {
  const show = path.join(work, 'tone-show');
  const zipped = path.join(work, 'tone-show.zip');
  if (fs.existsSync(show)) return { show, zipped };
  fs.mkdirSync(show);
  execFileSync('python3', [helpers, 'make-tone-show', show]);
  fs.renameSync(path.join(show, 'kelvra.003'), path.join(show, 'KELVRA.003'));
  fs.writeFileSync(path.join(show, 'CT-VOICE.DRV'), fs.readFileSync(path.join(demo, 'CT-VOICE.DRV')));
  execFileSync('python3', ['-c', `import sys, zipfile, os
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for n in sorted(os.listdir(sys.argv[2])): z.write(os.path.join(sys.argv[2], n), 'tone-show/' + n)`, zipped, show]);
  return { show, zipped };
}

// The canvas's size in pixels and in CSS pixels, the full screen's element,
// and the page's own size.
const screenNow = (page) => page.evaluate(() => {
  const c = document.getElementById('screen');
  const r = document.getElementById('stage').getBoundingClientRect();
  return { w: c.width, h: c.height, css: `${c.style.width} ${c.style.height}`, full: document.fullscreenElement?.id ?? null,
    stage: `${r.width}x${r.height}`, page: `${innerWidth}x${innerHeight}`, dpr: devicePixelRatio,
    stageW: r.width, stageH: r.height };
});

// Keys and buttons as a person uses them.
async function use(page, how) {
  const [kind, what] = how.split(' ');
  if (kind === 'click') return page.click(what);
  const keys = what.split('+');
  for (const k of keys.slice(0, -1)) await page.keyboard.down(k);
  await page.keyboard.press(keys[keys.length - 1]);
  for (const k of keys.slice(0, -1).reverse()) await page.keyboard.up(k);
}

// --- The cases ---------------------------------------------------------------------------------

const cases = {
  // The menu on the canvas is the headless screen scaled sharp, at two sizes;
  // F12 or the button saves it as a PNG download at the window's 4:3
  // screenshot size.
  async menu(b, base) {
    for (const viewport of [{ width: 1000, height: 800 }, { width: 700, height: 900 }]) {
      const page = await openPage(b, base, viewport);
      await waitState(page, 'menu');
      await waitCanvasIs(page, menuShots(), 5);
      await page.close();
    }
    const downloads = fs.mkdtempSync(path.join(work, 'downloads-'));
    const page = await openPage(b, base);
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await waitState(page, 'menu');
    // F12, then the button: the downloads are numbered on.
    for (const [how, name] of [['press F12', 'kelvra-0001.png'], ['click #screenshot', 'kelvra-0002.png']]) {
      await use(page, how);
      const saved = path.join(downloads, name);
      for (let i = 0; i < 100 && !fs.existsSync(saved); i++) await new Promise((r) => setTimeout(r, 100));
      check(fs.existsSync(saved), `${how} saved no ${name} (${fs.readdirSync(downloads)})`);
      const png = readPng(saved);
      check(png.w === 1440 && png.h === 1080, `${how}: the screenshot is ${png.w}x${png.h}, not 1440x1080`);
      const same = menuShots().some((f) => Buffer.from(scaledSharp(readPng(f), 1440, 1080)).equals(Buffer.from(png.rgb)));
      check(same, `${how}: the screenshot is not the headless menu scaled sharp to 1440x1080`);
    }
    check((await page.evaluate(() => kelvra.keyReads)) === 0, 'F12 reached the show');
    await page.close();
  },

  // In a browser that lets a page sound only after a person's gesture: a
  // key script's first sound comes before any, so the page says it runs
  // silent; a person's key chooses the D/A converter and the sound plays.
  // The first picture fades in at the retrace's pace (70.086 a second on
  // the page's clock, within 2 %) and ends as the headless screen does; a
  // DAC write is heard within 60 ms.
  async fade(b, base) {
    const scripted = await openPage(b, `${base}?keys=${encodeURIComponent('2 +1s esc')}`);
    await waitLog(scripted, /^kelvra: note No sound: the browser lets a page play sound only after a key press/, 20);
    await scripted.close();
    const page = await openPage(b, base);
    await waitState(page, 'menu');
    await page.keyboard.press('2');
    await waitState(page, 'playing');
    // From the first picture's fade-in on: mode 13h, the screen no longer black.
    await page.waitForFunction(() => {
      const c = document.getElementById('screen');
      const d = c.getContext('2d').getImageData(c.width >> 1, c.height >> 1, 1, 1).data;
      return d[0] + d[1] + d[2] > 0;
    }, { timeout: 20000 });
    const start = await page.evaluate(() => ({ t: performance.now(), r: kelvra.retraces() }));
    await new Promise((r) => setTimeout(r, 4000));
    const end = await page.evaluate(() => ({ t: performance.now(), r: kelvra.retraces() }));
    const hz = ((end.r - start.r) * 1000) / (end.t - start.t);
    check(Math.abs(hz / 70.086 - 1) < 0.02, `${end.r - start.r} retraces in ${(end.t - start.t).toFixed(0)} ms of the page's clock: ${hz.toFixed(2)} Hz, not 70.086 within 2 %`);
    const report = await page.evaluate(() => kelvra.soundReport);
    check(report.played > 0 && report.gaps === 0, `the sound: ${JSON.stringify(report)}`);
    // From a DAC write to the speaker: what waits in the hand-over and the
    // worklet (as the page keeps it), the mixer's 15 frames, a render
    // quantum, and the browser's own part.
    const sound = await page.evaluate(() => ({ figures: kelvra.figures(), browser: kelvra.audioLatency() }));
    const held = Number(/latency_frames=(\d+)/.exec(sound.figures)[1]);
    const latencyMs = ((held + 15 + 128) / 48000 + sound.browser.base + sound.browser.output) * 1000;
    check(latencyMs <= 60, `a DAC write is heard after ${latencyMs.toFixed(1)} ms (${sound.figures}; the browser's ${JSON.stringify(sound.browser)})`);
    await waitCanvasIs(page, [pictureShot(demo, '2')], 10);
    console.log(`  ${hz.toFixed(3)} Hz; heard ${latencyMs.toFixed(1)} ms after a DAC write; sound ${sound.figures}`);
    await page.close();
  },

  // ESC ends the show in order: its shutdown runs, the text it printed is
  // the headless run's, the page says so and plays again.
  async esc(b, base) {
    const page = await openPage(b, base);
    await waitState(page, 'menu');
    await page.keyboard.press('3');
    await waitState(page, 'playing');
    await new Promise((r) => setTimeout(r, 1500));
    // Pause holds the timeline; the key that ends it goes no further.
    await page.keyboard.press('Pause');
    await page.waitForFunction(() => document.documentElement.dataset.paused === 'yes', { timeout: 5000 });
    const held = await page.evaluate(() => kelvra.timelineMs());
    await new Promise((r) => setTimeout(r, 1000));
    const later = await page.evaluate(() => kelvra.timelineMs());
    check(later - held < 20, `paused, the timeline went on from ${held} to ${later} ms`);
    await page.keyboard.press('KeyA');
    await page.waitForFunction(() => document.documentElement.dataset.paused === 'no', { timeout: 5000 });
    check((await page.evaluate(() => kelvra.keyReads)) === 1, 'the key that ended the pause reached the show');
    await new Promise((r) => setTimeout(r, 1000));
    await page.keyboard.press('Escape');
    await waitState(page, 'ended');
    const shown = await page.evaluate(() => ({
      console: document.getElementById('console').textContent,
      end: document.getElementById('end-text').textContent,
      hidden: document.getElementById('end').hidden,
    }));
    const headless = run(['run', '--dir', demo, '--keys', '3 +2.5s esc']).replace(/\r/g, '');
    check(shown.console === headless, `the page's text ${JSON.stringify(shown.console)} is not the headless run's ${JSON.stringify(headless)}`);
    check(!shown.hidden && shown.end === 'The show has ended.', `the page says ${JSON.stringify(shown.end)}`);
    check(page.log.includes('kelvra: ended with status 0'), `no end with status 0: ${page.log.join(' | ')}`);
    await page.click('#again');
    await waitState(page, 'menu');
    await page.close();
  },

  // A show folder handed to the file input plays (its names in any case),
  // and so does the same show in a .zip.
  async folder(b, base) {
    const { show, zipped } = toneShow();
    const page = await openPage(b, base);
    await waitState(page, 'menu');
    const input = await page.$('#pick-folder');
    // A folder, as the dialog of a folder input hands one over.
    await input.uploadFile(show);
    await page.waitForFunction(() => document.getElementById('show-name').textContent === 'tone-show', { timeout: 10000 });
    await waitState(page, 'menu');
    await page.keyboard.press('5');
    await waitCanvasIs(page, [pictureShot(show, '5')], 15);
    // The same show in a .zip, inside a folder of its own.
    await (await page.$('#pick-zip')).uploadFile(zipped);
    await page.waitForFunction(() => document.getElementById('show-name').textContent === 'tone-show.zip', { timeout: 10000 });
    await waitState(page, 'menu');
    await page.keyboard.press('5');
    await waitCanvasIs(page, [pictureShot(show, '5')], 15);
    await page.close();
  },

  // A folder that is not a show: the show's own message and the check's
  // reasons; a .zip that is none: its reason. The page goes on working.
  async hostile(b, base) {
    const bad = path.join(work, 'not-a-show');
    fs.mkdirSync(bad);
    fs.writeFileSync(path.join(bad, 'kelvra.000'), Buffer.from('Creative Voice File\x1a not a picture'));
    fs.writeFileSync(path.join(bad, 'notes.txt'), 'hello');
    const page = await openPage(b, base);
    await waitState(page, 'menu');
    await (await page.$('#pick-folder')).uploadFile(bad);
    await waitState(page, 'ended');
    const said = await page.evaluate(() => ({
      console: document.getElementById('console').textContent,
      reasons: document.getElementById('end-reasons').textContent,
    }));
    const headless = run(['run', '--dir', bad]).replace(/\r/g, '');
    check(said.console === headless, `the show's message ${JSON.stringify(said.console)}, not ${JSON.stringify(headless)}`);
    check(/kelvra\.doc: missing/.test(said.reasons) && /kelvra\.000: a sample \(voice\) file, not a picture/.test(said.reasons),
      `the check's reasons: ${JSON.stringify(said.reasons)}`);
    const junk = path.join(work, 'junk.zip');
    fs.writeFileSync(junk, Buffer.alloc(5000, 7));
    await (await page.$('#pick-zip')).uploadFile(junk);
    await page.waitForFunction(() => /junk\.zip: not a \.zip file/.test(document.getElementById('messages').textContent), { timeout: 10000 });
    await page.click('#demo');
    await waitState(page, 'menu');
    await waitCanvasIs(page, menuShots(), 5);
    await page.close();
  },

  // ?show= plays a folder beside the page, its files asked for by name in
  // any case; anything but a plain relative folder is refused.
  async beside(b, base) {
    const there = path.join(site, 'shows', 'Upper');
    fs.mkdirSync(there, { recursive: true });
    for (const n of fs.readdirSync(demo)) fs.copyFileSync(path.join(demo, n), path.join(there, n.toUpperCase()));
    const page = await openPage(b, `${base}?show=shows/Upper/`);
    await waitState(page, 'menu');
    await waitCanvasIs(page, menuShots(), 5);
    await page.close();
    for (const asked of ['../', 'https://example.org/show/', '/etc/']) {
      const refused = await openPage(b, `${base}?show=${encodeURIComponent(asked)}`);
      await waitState(refused, 'ended');
      const said = await refused.evaluate(() => document.getElementById('messages').textContent);
      check(said.includes('not a folder beside the page'), `?show=${asked}: ${said}`);
      await refused.close();
    }
  },

  // The PCM handed to the page's sound is the headless mixer's, frame for
  // frame, from the first sound to the end: nothing lost, nothing added.
  async pcm(b, base) {
    const keys = '2 +8s space +2s esc';
    const page = await openPage(b, `${base}?keys=${encodeURIComponent(keys)}&keep-sound`);
    await waitState(page, 'ended', 40);
    const kept = await page.evaluate(async () => {
      const bytes = new Uint8Array((await kelvra.keptSound()).buffer);
      let s = '';
      for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode(...bytes.subarray(i, i + 8192));
      return btoa(s);
    });
    const got = new Int16Array(new Uint8Array(Buffer.from(kept, 'base64')).buffer);
    const wav = path.join(work, 'pcm.wav');
    execFileSync(tool, ['run', '--dir', demo, '--keys', keys, '--wav', wav], { stdio: 'ignore' });
    const bytes = fs.readFileSync(wav);
    const data = bytes.indexOf('data');
    const all = new Int16Array(bytes.buffer.slice(bytes.byteOffset + data + 8, bytes.byteOffset + data + 8 + bytes.readUInt32LE(data + 4)));
    let first = 0;
    while (first < all.length && all[first] === 0) first++;
    const want = all.subarray(first);
    check(got.length === want.length, `the page was handed ${got.length} frames, the headless mixer made ${want.length} from its first sound`);
    const first_difference = got.findIndex((v, i) => v !== want[i]);
    check(first_difference < 0, `the frames differ from frame ${first_difference} on`);
    console.log(`  ${got.length} frames, the same; ${await page.evaluate(() => JSON.stringify(kelvra.soundReport))}`);
    await page.close();
  },

  // The single file, opened from the disk, plays the demo.
  async single(b) {
    const file = path.join(work, 'kelvra.html');
    run(['web', '--single-file', file]);
    const page = await openPage(b, `file://${file}`);
    await waitState(page, 'menu');
    await waitCanvasIs(page, menuShots(), 5);
    await page.keyboard.press('5');
    await waitCanvasIs(page, [pictureShot(demo, '5')], 15);
    await page.close();
  },

  // Full screen by F11, Alt+Enter or the button, and back by a key:
  // the canvas fills the screen's largest 4:3 area at the display's own
  // pixels (two to a CSS pixel here), the menu on it scaled sharp, and the
  // windowed size comes back; the show never sees the keys.
  async fullscreen(b, base) {
    const page = await openPage(b, base, { width: 1000, height: 700, deviceScaleFactor: 2 });
    await waitState(page, 'menu');
    const windowed = await screenNow(page);
    // (The button is the page's, not the screen's: in full screen it is not there to click.)
    for (const [enter, leave] of [['press F11', 'press F11'], ['press Alt+Enter', 'press F11'],
      ['click #fullscreen', 'press Alt+Enter']]) {
      await use(page, enter);
      await page.waitForFunction(() => document.fullscreenElement?.id === 'stage', { timeout: 5000 })
        .catch(async () => { throw new Error(`${enter}: no full screen ${JSON.stringify(await screenNow(page))}`); });
      await page.waitForFunction((w) => document.getElementById('screen').width !== w, { timeout: 5000 }, windowed.w)
        .catch(async () => { throw new Error(`${enter}: the canvas kept its size ${JSON.stringify(await screenNow(page))}`); });
      const full = await screenNow(page);
      // Headless chromium's full screen is its window.
      check(full.stage === full.page, `${enter}: the full screen's element is ${full.stage}, the screen ${full.page}`);
      const want = fit4x3(full.stageW * full.dpr, full.stageH * full.dpr);
      check(full.w === want.w && full.h === want.h, `${enter}: the canvas is ${full.w}x${full.h}, not ${want.w}x${want.h}`);
      check(full.css === `${full.w / full.dpr}px ${full.h / full.dpr}px`, `${enter}: the canvas is drawn at ${full.css}`);
      await waitCanvasIs(page, menuShots(), 5);
      await use(page, leave);
      await page.waitForFunction(() => document.fullscreenElement === null, { timeout: 5000 })
        .catch(async () => { throw new Error(`${leave}: still full screen ${JSON.stringify(await screenNow(page))}`); });
      await page.waitForFunction((w) => document.getElementById('screen').width === w, { timeout: 5000 }, windowed.w)
        .catch(async () => { throw new Error(`${leave}: the canvas did not come back ${JSON.stringify(await screenNow(page))}`); });
      const back = await screenNow(page);
      check(back.h === windowed.h && back.css === windowed.css, `${leave}: back at ${back.w}x${back.h}, not ${windowed.w}x${windowed.h}`);
      await waitCanvasIs(page, menuShots(), 5);
    }
    check((await page.evaluate(() => kelvra.keyReads)) === 0, 'a full screen key reached the show');
    await page.close();
  },

  // A touch screen gets a row of the menu's keys, Space and ESC (a mouse
  // and a keyboard do not): its 1 chooses the sound card, and the touch
  // lets the page sound (a browser lets it only once the finger lifts,
  // after the key's press); its ESC ends the show. Nothing runs in the page
  // before the first touch: that would count as a gesture of its own.
  async touch(b, base) {
    const row = (p) => p.evaluate(() => getComputedStyle(document.getElementById('touch-keys')).display);
    const page = await openPage(b, base, { width: 600, height: 900, hasTouch: true, isMobile: true });
    await waitLog(page, /^kelvra: state menu$/, 20);
    const cdp = await page.createCDPSession();
    const { root } = await cdp.send('DOM.getDocument');
    const tap = async (code) => {
      const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector: `#touch-keys button[data-code="${code}"]` });
      const { model } = await cdp.send('DOM.getBoxModel', { nodeId });
      check(model.width > 0 && model.height > 0, `the touch key ${code} is not on the page`);
      const q = model.border;
      await page.touchscreen.tap((q[0] + q[4]) / 2, (q[1] + q[5]) / 2);
    };
    await tap('Digit1');
    await waitLog(page, /^kelvra: state playing$/, 5);
    try {
      await page.waitForFunction(() => kelvra.soundReport.played > 4800, { timeout: 20000 });
    } catch {
      throw new Error(`no sound after the touch: ${await page.evaluate(() => `${kelvra.audioState()} ${kelvra.figures()}`)}`);
    }
    check((await row(page)) !== 'none', 'no touch keys on a touch screen');
    await tap('Escape');
    await waitState(page, 'ended', 20);
    const end = await page.evaluate(() => document.getElementById('end-text').textContent);
    check(end === 'The show has ended.', `the page says ${JSON.stringify(end)}`);
    check((await page.evaluate(() => kelvra.keyReads)) === 2, 'the show read other keys than the two tapped');
    await page.close();
    const plain = await openPage(b, base);
    await waitState(plain, 'menu');
    check((await row(plain)) === 'none', 'the touch keys show without a touch screen');
    await plain.close();
  },

  // The volume and the mute by their keys and buttons, in the window's steps
  // (10 % up to 150 %) and curve, none reaching the show; remembered across
  // a reload, where the remembered mute silences the page's sound from its
  // first frame, and the mute button gives it back at the volume.
  async volume(b, base) {
    // What the page hands its sound (the gains) and what it plays.
    const spy = () => {
      window.testGains = [];
      const post = MessagePort.prototype.postMessage;
      MessagePort.prototype.postMessage = function (m, ...rest) {
        if (m && m.gain !== undefined) window.testGains.push(m.gain);
        return post.call(this, m, ...rest);
      };
      const connect = AudioNode.prototype.connect;
      AudioNode.prototype.connect = function (to, ...rest) {
        if (to instanceof AudioDestinationNode) {
          window.testTap = this.context.createAnalyser();
          window.testTap.fftSize = 2048;
          connect.call(this, window.testTap);
        }
        return connect.call(this, to, ...rest);
      };
    };
    const shown = (page) => page.evaluate(() => ({ text: document.getElementById('volume').textContent,
      kept: `${localStorage.getItem('kelvra.volume')} ${localStorage.getItem('kelvra.muted')}` }));
    const page = await openPage(b, base, undefined, spy);
    await waitState(page, 'menu');
    const rows = [
      ['press AudioVolumeUp', '110%', '110 false'], ['click #volume-up', '120%', '120 false'],
      ['click #volume-up', '130%', '130 false'], ['click #volume-up', '140%', '140 false'],
      ['click #volume-up', '150%', '150 false'], ['press AudioVolumeUp', '150%', '150 false'],
      ['press AudioVolumeDown', '140%', '140 false'], ['click #volume-down', '130%', '130 false'],
      ['press ScrollLock', 'muted', '130 true'], ['click #mute', '130%', '130 false'],
      ['press AudioVolumeMute', 'muted', '130 true'],
    ];
    for (const [how, text, kept] of rows) {
      await use(page, how);
      const now = await shown(page);
      check(now.text === text && now.kept === kept, `${how}: shows ${now.text} and keeps ${now.kept}, not ${text} and ${kept}`);
    }
    check((await page.evaluate(() => kelvra.keyReads)) === 0, 'a volume key reached the show');
    await page.reload();
    const reloaded = page;
    await waitState(reloaded, 'menu');
    const remembered = await shown(reloaded);
    check(remembered.text === 'muted', `after a reload the page shows ${remembered.text}`);
    await reloaded.keyboard.press('2');
    await reloaded.waitForFunction(() => kelvra.soundReport.played > 48000, { timeout: 20000 });
    // The loudest of what reaches the speakers, over about half a second.
    const peak = () => reloaded.evaluate(async () => {
      let most = 0;
      const samples = new Float32Array(window.testTap.fftSize);
      for (let i = 0; i < 12; i++) {
        window.testTap.getFloatTimeDomainData(samples);
        for (const v of samples) most = Math.max(most, Math.abs(v));
        await new Promise((r) => setTimeout(r, 40));
      }
      return most;
    });
    const mutedPeak = await peak();
    const gains = await reloaded.evaluate(() => window.testGains);
    check(gains.length === 1 && gains[0] === 0 && mutedPeak === 0, `muted, the sound's gains were ${gains} and its peak ${mutedPeak}`);
    await use(reloaded, 'click #mute');
    const after = await reloaded.evaluate(() => window.testGains);
    // The window's curve: three times the volume's square.
    const want = 3 * 1.3 * 1.3;
    check(Math.abs(after[after.length - 1] - want) < 1e-9, `unmuted at 130 %, the gain is ${after[after.length - 1]}, not ${want}`);
    const loudPeak = await peak();
    check(loudPeak > 0.01, `unmuted, the sound's peak is ${loudPeak}`);
    await reloaded.close();
  },

  // The browser stopping the page's sound by itself pauses the show: the
  // timeline and the sound handed over hold, the page says why, and a key
  // goes on with the sound running again and nothing of it lost.
  async suspended(b, base) {
    const page = await openPage(b, base);
    await waitState(page, 'menu');
    await page.keyboard.press('2');
    await waitState(page, 'playing');
    await page.waitForFunction(() => kelvra.audioState() === 'running' && kelvra.soundReport.played > 48000,
      { timeout: 20000 });
    await page.evaluate(() => kelvra.stopSoundAsTheBrowserWould());
    await page.waitForFunction(() => document.documentElement.dataset.paused === 'yes', { timeout: 5000 });
    await waitLog(page, /^kelvra: note Paused: the browser stopped the page's sound/, 5);
    const held = await page.evaluate(() => ({ t: kelvra.timelineMs(), posted: kelvra.framesPosted }));
    await new Promise((r) => setTimeout(r, 1500));
    const later = await page.evaluate(() => ({ t: kelvra.timelineMs(), posted: kelvra.framesPosted }));
    check(later.t - held.t < 20 && later.posted === held.posted,
      `with the sound stopped the show went on: ${JSON.stringify(held)} then ${JSON.stringify(later)}`);
    await page.keyboard.press('KeyA');
    await page.waitForFunction(() => document.documentElement.dataset.paused === 'no', { timeout: 5000 });
    await page.waitForFunction(() => kelvra.audioState() === 'running', { timeout: 5000 });
    const played = await page.evaluate(() => kelvra.soundReport.played);
    await page.waitForFunction((p) => kelvra.soundReport.played > p + 48000, { timeout: 10000 }, played);
    const figures = await page.evaluate(() => ({ report: kelvra.soundReport, figures: kelvra.figures() }));
    check(figures.report.gaps === 0 && /dropped=0\b/.test(figures.figures),
      `after the pause the sound: ${JSON.stringify(figures)}`);
    await page.close();
  },

  // A show dropped on the page plays: its files, its .zip, or its folder.
  // Headless chromium delivers no drop from outside the page (its drop
  // turns into a leave), so the drops are made in the page: files in a
  // DataTransfer; the folder as entries shaped as the browser's own (read
  // in batches, a subfolder with fewer show files in it). The hint shows
  // while files are over the page, crossing from element to element, and
  // goes at the drop; a drag of text shows none.
  async drop(b, base) {
    const { show, zipped } = toneShow();
    const mine = fs.readdirSync(show).map((name) => ({ name, b64: fs.readFileSync(path.join(show, name)).toString('base64') }));
    const page = await openPage(b, base);
    await waitState(page, 'menu');
    const dropIt = (kind, files, zipB64) => {
      const file = (f) => new File([Uint8Array.from(atob(f.b64), (c) => c.charCodeAt(0))], f.name);
      const event = (type, dataTransfer, target = document.body) => {
        const e = new DragEvent(type, { bubbles: true, cancelable: true });
        Object.defineProperty(e, 'dataTransfer', { value: dataTransfer });
        target.dispatchEvent(e);
      };
      const list = new DataTransfer();
      if (kind === 'files') for (const f of files) list.items.add(file(f));
      if (kind === 'zip') list.items.add(file({ name: 'tone-show.zip', b64: zipB64 }));
      let transfer = list;
      if (kind === 'folder') {
        const fileEntry = (f) => ({ isFile: true, isDirectory: false, name: f.name,
          file: (ok) => setTimeout(() => ok(file(f))) });
        const folderEntry = (name, children) => ({ isFile: false, isDirectory: true, name, createReader() {
          let at = 0;
          return { readEntries: (ok) => setTimeout(() => ok(children.slice(at, (at += 5)))) };
        } });
        const other = folderEntry('other', [fileEntry(files[0]), fileEntry({ name: 'notes.txt', b64: '' })]);
        const top = folderEntry('tone-show', [other, ...files.map(fileEntry)]);
        const folder = new DataTransfer();
        folder.items.add(new File([], 'tone-show'));
        transfer = { types: ['Files'], files: folder.files, items: [{ kind: 'file', webkitGetAsEntry: () => top }] };
      }
      const text = new DataTransfer();
      text.setData('text/plain', 'words');
      event('dragenter', text);
      const hints = [document.documentElement.classList.contains('dropping')];
      event('dragleave', text);
      event('dragenter', transfer);
      event('dragenter', transfer, document.getElementById('screen'));
      event('dragleave', transfer);
      hints.push(document.documentElement.classList.contains('dropping'));
      event('drop', transfer, document.getElementById('screen'));
      hints.push(document.documentElement.classList.contains('dropping'));
      return hints.join(' ');
    };
    const zipB64 = fs.readFileSync(zipped).toString('base64');
    for (const [kind, label] of [['files', 'the dropped files'], ['zip', 'tone-show.zip'], ['folder', 'tone-show']]) {
      const hints = await page.evaluate(dropIt, kind, mine, zipB64);
      check(hints === 'false true false', `${kind}: the hint was ${hints} (text, files over the page, dropped)`);
      await page.waitForFunction((l) => document.getElementById('show-name').textContent === l, { timeout: 10000 }, label);
      await waitState(page, 'menu');
      await page.keyboard.press('5');
      await waitCanvasIs(page, [pictureShot(show, '5')], 15);
      const problems = await page.evaluate(() => document.querySelectorAll('#messages .problem').length);
      check(problems === 0, `${kind}: ${await page.evaluate(() => document.getElementById('messages').textContent)}`);
    }
    await page.close();
  },
};

// --- Running them ---------------------------------------------------------------------------------

// The cases whose browser lets a page sound only after a person's gesture.
const withGestures = new Set(['fade', 'touch']);
const chosen = askedCases.length ? askedCases : Object.keys(cases);
const server = await serve(site);
const base = `http://127.0.0.1:${server.address().port}/`;
let passed = 0, failed = 0;
for (const name of chosen) {
  if (!cases[name]) {
    console.log(`FAIL ${name}: no such case`);
    failed++;
    continue;
  }
  const started = Date.now();
  const b = await browser({ gestures: withGestures.has(name) });
  try {
    await cases[name](b, base);
    const trouble = pageTrouble(b);
    check(trouble.length === 0, trouble.join(' | '));
    console.log(`ok   ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
    passed++;
  } catch (e) {
    console.log(`FAIL ${name}: ${e.message}`);
    failed++;
  }
  await b.close();
}
server.close();
fs.rmSync(work, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
