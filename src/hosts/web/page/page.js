// The show in a web page: the page's side of the web host. The emulated PC
// and the show run in the module (kelvra.js, kelvra.wasm: src/hosts/web);
// this script gives it the show's files, the browser's turns while it waits,
// the person's keys, a canvas for its pictures and an AudioWorklet for its
// sound, and carries out what the window would do (full screen, screenshot,
// pause, volume).
//
// For scripts (tests, benchmarks): ?keys=SCRIPT types a key script as the
// headless host does ("5 +8s space +8s esc"); <html data-state> is
// "loading", "menu" (the show waits for its first key and that picture is on
// the canvas), "playing", "ended" or "error", each also said on the console
// as "kelvra: state NAME" and marked on the page's timeline as a
// performance mark "kelvra-NAME"; each of the page's notes is also a console
// line "kelvra: note TEXT" (or "kelvra: problem TEXT"); window.kelvra holds
// a few figures.

const params = new URLSearchParams(location.search);
// A single-file page holds its module, worklet, helpers and show in itself.
const embedded = (() => {
  const el = document.getElementById('kelvra-embedded');
  return el ? JSON.parse(el.textContent) : null;
})();

function assetUrl(name, type = 'text/javascript') {
  if (embedded && embedded.assets[name] !== undefined) return `data:${type};base64,${embedded.assets[name]}`;
  return new URL(name, import.meta.url).href;
}

function base64Bytes(text) {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

const sources = await import(assetUrl('sources.js'));

const $ = (id) => document.getElementById(id);
const stage = $('stage');
const canvas = $('screen');
const ctx2d = canvas.getContext('2d', { alpha: false });
const consoleText = $('console');
const messages = $('messages');
const status = $('status');

// --- What the page says -----------------------------------------------------------

function setState(name) {
  if (document.documentElement.dataset.state === name) return;
  document.documentElement.dataset.state = name;
  // For a benchmark: performance.getEntriesByName('kelvra-menu') and so on.
  performance.mark(`kelvra-${name}`);
  console.log(`kelvra: state ${name}`);
}

function say(text, kind = 'note') {
  console.log(`kelvra: ${kind} ${text}`);
  const line = document.createElement('li');
  line.className = kind;
  line.textContent = text;
  messages.append(line);
  while (messages.children.length > 40) messages.firstChild.remove();
}

let statusTimer = 0;
function notice(text) {
  status.textContent = text;
  clearTimeout(statusTimer);
  statusTimer = setTimeout(() => {
    status.textContent = paused ? 'paused' : '';
  }, 3000);
}

// The console's bytes in code page 437, as the PC's screen shows them.
const CP437_HIGH =
  'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
function cp437(bytes) {
  let s = '';
  for (const b of bytes) {
    if (b === 13) continue;
    s += b === 10 || b === 9 ? String.fromCharCode(b) : b < 32 ? '' : b < 128 ? String.fromCharCode(b) : CP437_HIGH[b - 128];
  }
  return s;
}

// --- Settings the page remembers ---------------------------------------------------

function remembered(key, fallback) {
  try {
    const v = localStorage.getItem(`kelvra.${key}`);
    return v === null ? fallback : JSON.parse(v);
  } catch {
    return fallback;
  }
}
function remember(key, value) {
  try {
    localStorage.setItem(`kelvra.${key}`, JSON.stringify(value));
  } catch {
    // A browser that keeps nothing: the setting lasts as long as the page.
  }
}

// --- The module --------------------------------------------------------------------

setState('loading');
let M;
try {
  const options = { print: (t) => console.log(t), printErr: (t) => console.warn(t) };
  if (embedded) options.wasmBinary = base64Bytes(embedded.assets['kelvra.wasm']);
  else options.locateFile = (name) => new URL(name, import.meta.url).href;
  M = await globalThis.KelvraModule(options);
} catch (e) {
  setState('error');
  say(`The page's program could not be loaded: ${e.message || e}`, 'problem');
  throw e;
}
const soundSlot = M._malloc(4);
const shotSlot = M._malloc(4);

// --- The browser's turns: the PC's waits ----------------------------------------

let pendingWake = null;
let sleepTimer = 0;
let sleepUntil = Infinity;

function resume() {
  if (!pendingWake) return;
  const wakeUp = pendingWake;
  pendingWake = null;
  clearTimeout(sleepTimer);
  sleepUntil = Infinity;
  wakeUp();
}

const kFrame = 1, kWaitingForKey = 2, kKeyRead = 3;
let menuWaiting = false;

M.page = {
  sleep(ms, wakeUp) {
    pumpSound();
    pendingWake = wakeUp;
    if (ms >= 0) {
      sleepUntil = performance.now() + ms;
      sleepTimer = setTimeout(resume, ms);
    } else {
      sleepUntil = Infinity;
    }
  },
  // Called from inside the module (a key, a stop): the PC goes on once the
  // page's own work of the moment is done.
  wake() {
    if (pendingWake) queueMicrotask(resume);
  },
  console(bytes) {
    consoleText.textContent += cp437(bytes);
  },
  notice(text) {
    say(text);
  },
  event(what, n) {
    if (what === kFrame) schedulePaint();
    else if (what === kWaitingForKey && keyReads === 0) menuWaiting = true;
    else if (what === kKeyRead) {
      keyReads = n;
      menuWaiting = false;
      if (n === 1) setState('playing');
    }
  },
  openSound() {
    return openSound();
  },
};

// --- The picture -------------------------------------------------------------------

let paintScheduled = false;
let sizeChanged = true;

function fitCanvas() {
  const r = stage.getBoundingClientRect();
  const dpr = window.devicePixelRatio || 1;
  const w = Math.max(1, Math.round(r.width * dpr));
  const h = Math.max(1, Math.round(r.height * dpr));
  const area = M._kelvra_web_area(w, h);
  const aw = area >>> 16, ah = area & 0xffff;
  if (canvas.width !== aw || canvas.height !== ah) {
    canvas.width = aw;
    canvas.height = ah;
  }
  canvas.style.width = `${aw / dpr}px`;
  canvas.style.height = `${ah / dpr}px`;
}

function paintNow() {
  paintScheduled = false;
  if (sizeChanged) {
    fitCanvas();
    sizeChanged = false;
  }
  const w = canvas.width, h = canvas.height;
  const at = M._kelvra_web_paint(w, h);
  if (!at) return;
  const pixels = new Uint8ClampedArray(M.HEAPU8.buffer, at, w * h * 4);
  ctx2d.putImageData(new ImageData(pixels, w, h), 0, 0);
  painted++;
  if (menuWaiting && keyReads === 0) setState('menu');
}

function schedulePaint() {
  if (paintScheduled) return;
  paintScheduled = true;
  requestAnimationFrame(paintNow);
}

let painted = 0;
new ResizeObserver(() => {
  sizeChanged = true;
  schedulePaint();
}).observe(stage);

// --- The sound -----------------------------------------------------------------------

let audio = null;      // { ctx, node } once made
let audioMaking = null;
let gestureSeen = false;
const kept = params.has('keep-sound');
let volume = remembered('volume', 100);
let muted = remembered('muted', false);
let framesPosted = 0;
let soundWaiting = [];  // frames taken before the worklet was there
let soundReport = { played: 0, underruns: 0, gaps: 0 };

function gain() {
  return M._kelvra_web_gain(volume, muted ? 1 : 0);
}

// The page's sound card, made at the first key or click (a browser lets a
// page sound only after one), at the PC's own 48 kHz, with the smallest
// buffer the browser and the device allow: 'interactive' leaves Chromium's
// own part at 42 ms, beside the 28 ms of ours (the desktop's 25 ms margin,
// a render quantum, the mixer's 0.3 ms), past the 60 ms a DAC write may
// wait before it is heard; the smallest leaves it at 11 ms.
function makeAudio() {
  if (audio || audioMaking) return audioMaking;
  let ctx;
  try {
    ctx = new AudioContext({ sampleRate: M._kelvra_web_sound_rate(), latencyHint: 0.001 });
  } catch (e) {
    say(`No sound: ${e.message}`, 'problem');
    return null;
  }
  audioMaking = (async () => {
    try {
      await ctx.audioWorklet.addModule(assetUrl('sound-worklet.js'));
      const node = new AudioWorkletNode(ctx, 'kelvra-sound', {
        numberOfInputs: 0,
        outputChannelCount: [1],
        processorOptions: { keep: kept },
      });
      node.port.onmessage = (e) => onSoundMessage(e.data);
      node.connect(ctx.destination);
      node.port.postMessage({ gain: gain() });
      audio = { ctx, node };
      for (const frames of soundWaiting) node.port.postMessage({ frames }, [frames.buffer]);
      soundWaiting = [];
      if (paused) ctx.suspend();
    } catch (e) {
      say(`No sound: ${e.message}`, 'problem');
      audioMaking = null;
    }
  })();
  ctx.resume().catch(() => {});
  ctx.addEventListener('statechange', () => soundStateChanged(ctx));
  audioCtx = ctx;
  return audioMaking;
}

// The browser may stop a page's sound by itself (another program takes the
// device, a call comes in, a phone puts the tab to sleep). The show pauses
// then, as at the Pause key: else the PC would go on making sound that
// waits, ever more of it, to be heard late. A key goes on, as from a pause,
// and being a key it lets the browser sound again.
let soundWasRunning = false;
let soundOpened = false;  // the PC has made a sound since the page opened
function soundStateChanged(ctx) {
  if (ctx.state === 'running') {
    soundWasRunning = true;
    return;
  }
  // Not yet started, a show that makes no sound, or our own pause.
  if (!soundWasRunning || !soundOpened || paused || !running) return;
  M._kelvra_web_set_paused(1);
  showPaused();
  say('Paused: the browser stopped the page\'s sound; press a key to go on.');
}
let audioCtx = null;

function openSound() {
  // At the PC's first sound: sound there is once a person has pressed a key
  // or clicked, or where the browser lets a page sound by itself.
  if (audioCtx && (gestureSeen || audioCtx.state === 'running')) return (soundOpened = true);
  say('No sound: the browser lets a page play sound only after a key press or a click on it; the show runs silent.');
  return false;
}

function onSoundMessage(m) {
  if (m.played !== undefined) {
    soundReport = m;
    M._kelvra_web_sound_played(m.played);
    // A hidden page's timers come seldom; the sound's reports do not.
    if (pendingWake && performance.now() >= sleepUntil) resume();
  }
  if (m.kept) keptSound.resolve(m.kept);
}
const keptSound = {};

function pumpSound() {
  const n = M._kelvra_web_take_sound(soundSlot);
  if (n <= 0) return;
  const at = M.HEAP32[soundSlot >> 2];
  const frames = M.HEAP16.slice(at >> 1, (at >> 1) + n);
  framesPosted += n;
  if (audio) audio.node.port.postMessage({ frames }, [frames.buffer]);
  else soundWaiting.push(frames);
}

function setVolume(percent, mute) {
  volume = percent;
  muted = mute;
  remember('volume', volume);
  remember('muted', muted);
  if (audio) audio.node.port.postMessage({ gain: gain() });
  $('volume').textContent = muted ? 'muted' : `${volume}%`;
  notice(muted ? 'muted' : `volume ${volume}%`);
}

// --- Pause -----------------------------------------------------------------------------

let paused = false;
function showPaused() {
  const now = M._kelvra_web_paused() !== 0;
  if (now === paused) return;
  paused = now;
  document.documentElement.dataset.paused = paused ? 'yes' : 'no';
  $('pause').textContent = paused ? 'Go on' : 'Pause';
  status.textContent = paused ? 'paused' : '';
  if (audio) paused ? audio.ctx.suspend() : audio.ctx.resume();
}

// --- Full screen and screenshots ------------------------------------------------------

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else stage.requestFullscreen().catch((e) => notice(`no full screen: ${e.message}`));
}

function saveScreenshot() {
  const at = M._kelvra_web_screenshot(shotSlot);
  if (!at) return;
  const size = M.HEAP32[shotSlot >> 2];
  const w = size >>> 16, h = size & 0xffff;
  const shot = document.createElement('canvas');
  shot.width = w;
  shot.height = h;
  shot.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(M.HEAPU8.buffer, at, w * h * 4).slice(), w, h), 0, 0);
  const n = remembered('shots', 0) + 1;
  remember('shots', n);
  const name = `kelvra-${String(n).padStart(4, '0')}.png`;
  shot.toBlob((blob) => {
    if (!blob) return notice('screenshot not saved');
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    notice(`saved ${name}`);
  }, 'image/png');
}

// --- Keys -------------------------------------------------------------------------------

// A text for the module, in its own memory until `use` returns. (Not by
// ccall: while the show sleeps, ccall takes every call for an async one.)
function withText(text, use) {
  const bytes = new TextEncoder().encode(text + '\0');
  const at = M._malloc(bytes.length);
  M.HEAPU8.set(bytes, at);
  try {
    return use(at);
  } finally {
    M._free(at);
  }
}

const usages = new Map();
function usageOf(code) {
  if (!usages.has(code)) usages.set(code, withText(code, (at) => M._kelvra_web_hid_usage(at)));
  return usages.get(code);
}
const kHidC = 6, kHidPause = 72;
const Action = { None: 0, ToggleFullscreen: 1, Screenshot: 2, Pause: 3, VolumeUp: 4, VolumeDown: 5, Mute: 6 };

function gesture() {
  gestureSeen = true;
  makeAudio();
  // A touch lets a page sound only when the finger lifts, after the touch
  // key's press has made the sound card: it is started then.
  if (audioCtx && audioCtx.state === 'suspended' && !paused) audioCtx.resume().catch(() => {});
}

function typeKey(usage, mods, repeat) {
  const action = M._kelvra_web_key(usage, mods, repeat ? 1 : 0);
  switch (action) {
    case Action.ToggleFullscreen: toggleFullscreen(); break;
    case Action.Screenshot: saveScreenshot(); break;
    case Action.VolumeUp: setVolume(M._kelvra_web_volume_step(volume, 1), false); break;
    case Action.VolumeDown: setVolume(M._kelvra_web_volume_step(volume, -1), false); break;
    case Action.Mute: setVolume(volume, !muted); break;
  }
  showPaused();
}

document.addEventListener('keydown', (e) => {
  if (e.metaKey) return;  // the system's
  const usage = usageOf(e.code);
  if (!usage) return;
  // The browser keeps its Ctrl shortcuts; Ctrl-C and Ctrl-Break stop the show.
  if (e.ctrlKey && usage !== kHidC && usage !== kHidPause) return;
  e.preventDefault();
  gesture();
  const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
    (e.getModifierState('CapsLock') ? 8 : 0) | (e.getModifierState('NumLock') ? 16 : 0);
  typeKey(usage, mods, e.repeat);
});

// The on-screen keys, for a touch screen.
for (const b of document.querySelectorAll('#touch-keys button')) {
  b.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    gesture();
    typeKey(usageOf(b.dataset.code), 0, false);
  });
}
window.addEventListener('touchstart', () => document.documentElement.classList.add('touch'), { once: true, passive: true });

// --- The show's runs -------------------------------------------------------------------

let keyReads = 0;
let running = null;  // the promise of the run in progress
let current = null;  // { files, label }
let checkLines = [];

function writeShow(files) {
  M._kelvra_web_clear_show();
  for (const f of files) {
    const bytes = M._malloc(Math.max(1, f.bytes.length));
    M.HEAPU8.set(f.bytes, bytes);
    if (withText(f.name, (name) => M._kelvra_web_put_file(name, bytes, f.bytes.length)) !== 0)
      say(`${f.name}: not taken`, 'problem');
    M._free(bytes);
  }
  checkLines = M.UTF8ToString(M._kelvra_web_check()).split('\n').filter((l) => l);
}

let runs = 0;  // the latest run's number: an earlier one stopped for it ends unsaid

async function play(show) {
  const run = ++runs;
  if (running) {
    M._kelvra_web_stop();
    await running;
    if (run !== runs) return;
  }
  current = show;
  $('end').hidden = true;
  consoleText.textContent = '';
  keyReads = 0;
  menuWaiting = false;
  writeShow(show.files);
  $('show-name').textContent = show.label;
  setState('loading');
  const script = params.get('keys') || '';
  withText(script, (at) => M._kelvra_web_set_script(at));
  if (script && !audio) makeAudio();  // a script has no person to press a key first
  running = M.ccall('kelvra_web_run', 'number', [], [], { async: true });
  const exitStatus = await running;
  running = null;
  pumpSound();
  if (audio) audio.node.port.postMessage({ ended: true });
  showPaused();
  if (run === runs) ended(exitStatus);
}

function ended(exitStatus) {
  const stopped = M._kelvra_web_stopped();
  const text = $('end-text');
  text.textContent = stopped === 2 ? 'The show was stopped (Ctrl-C).' : stopped === 1 ? 'The show was stopped.'
    : 'The show has ended.';
  const reasons = $('end-reasons');
  reasons.replaceChildren();
  // A folder that is not a show: the show said so itself; the check says why.
  if (checkLines.length && M._kelvra_web_showed_pictures() === 0) {
    const head = document.createElement('p');
    head.textContent = `${current.label} will not play as a show:`;
    reasons.append(head);
    const list = document.createElement('ul');
    for (const l of checkLines) {
      const li = document.createElement('li');
      li.textContent = l;
      list.append(li);
    }
    reasons.append(list);
  }
  $('end').hidden = false;
  console.log(`kelvra: ended with status ${exitStatus}`);
  setState('ended');
}

async function playFrom(load, label) {
  let got;
  try {
    got = await load();
  } catch (e) {
    say(`${label}: ${e.message}`, 'problem');
    return;
  }
  for (const p of got.problems) say(p, 'problem');
  if (got.files.length === 0) say(`${label} holds none of the show's files`, 'problem');
  await play({ files: got.files, label });
}

// --- Where shows come from ------------------------------------------------------------

function embeddedShow() {
  const files = Object.entries(embedded.show).map(([name, b64]) => ({ name, bytes: base64Bytes(b64) }));
  return { files, problems: [] };
}

function defaultShow() {
  if (embedded) return playFrom(async () => embeddedShow(), embedded.label || 'the show');
  const asked = params.get('show');
  if (asked !== null) {
    const folder = sources.safeShowFolder(asked);
    if (!folder) {
      say(`?show=${asked}: not a folder beside the page (give a relative path such as my-show/)`, 'problem');
      return playFrom(async () => ({ files: [], problems: [] }), 'no show');
    }
    return playFrom(() => sources.fetchShowFolder(folder), folder);
  }
  const label = document.querySelector('meta[name="kelvra-show"]')?.content || 'the show';
  return playFrom(() => sources.fetchShowFolder('show/'), label);
}

$('demo').addEventListener('click', (e) => {
  e.currentTarget.blur();
  defaultShow();
});
$('open-folder').addEventListener('click', (e) => {
  e.currentTarget.blur();
  $('pick-folder').click();
});
$('open-zip').addEventListener('click', (e) => {
  e.currentTarget.blur();
  $('pick-zip').click();
});
$('pick-folder').addEventListener('change', (e) => {
  const list = e.target.files;
  const label = list.length && list[0].webkitRelativePath ? list[0].webkitRelativePath.split('/')[0] : 'the folder';
  playFrom(() => sources.readPickedFiles(list), label).finally(() => (e.target.value = ''));
});
$('pick-zip').addEventListener('change', (e) => {
  const file = e.target.files[0];
  if (file) playFrom(() => sources.readZip(file), file.name).finally(() => (e.target.value = ''));
});

// A folder or a .zip dropped anywhere on the page. The hint shows while
// files are dragged over the page: every element the pointer crosses sends
// its own enter and leave, so the hint goes only when as many leaves as
// enters have come (the pointer has left the page) or at the drop.
const carriesFiles = (e) => [...(e.dataTransfer?.types || [])].includes('Files');
let dragDepth = 0;
window.addEventListener('dragenter', (e) => {
  if (!carriesFiles(e)) return;
  dragDepth++;
  document.documentElement.classList.add('dropping');
});
window.addEventListener('dragover', (e) => {
  if (carriesFiles(e)) e.preventDefault();
});
window.addEventListener('dragleave', (e) => {
  if (!carriesFiles(e) || --dragDepth > 0) return;
  dragDepth = 0;
  document.documentElement.classList.remove('dropping');
});
window.addEventListener('drop', (e) => {
  e.preventDefault();
  dragDepth = 0;
  document.documentElement.classList.remove('dropping');
  const items = [...(e.dataTransfer.items || [])];
  const entries = items.map((i) => (i.webkitGetAsEntry ? i.webkitGetAsEntry() : null)).filter(Boolean);
  const files = [...e.dataTransfer.files];
  if (files.length === 1 && /\.zip$/i.test(files[0].name) && !(entries[0] && entries[0].isDirectory)) {
    playFrom(() => sources.readZip(files[0]), files[0].name);
  } else if (entries.length) {
    const label = entries[0].name;
    playFrom(async () => {
      const all = [];
      for (const en of entries) all.push(...(await sources.filesOfDroppedEntry(en)));
      return sources.readPickedFiles(all.map((x) => Object.assign(x.file, { relativePath: x.path })));
    }, label);
  } else {
    playFrom(() => sources.readPickedFiles(files), 'the dropped files');
  }
});

// --- The page's buttons ---------------------------------------------------------------

$('again').addEventListener('click', (e) => {
  e.currentTarget.blur();
  gesture();
  if (current) play(current);
});
$('pause').addEventListener('click', (e) => {
  e.currentTarget.blur();
  M._kelvra_web_set_paused(paused ? 0 : 1);
  showPaused();
});
$('fullscreen').addEventListener('click', (e) => {
  e.currentTarget.blur();
  toggleFullscreen();
});
$('screenshot').addEventListener('click', (e) => {
  e.currentTarget.blur();
  saveScreenshot();
});
$('volume-down').addEventListener('click', (e) => {
  e.currentTarget.blur();
  setVolume(M._kelvra_web_volume_step(volume, -1), false);
});
$('volume-up').addEventListener('click', (e) => {
  e.currentTarget.blur();
  setVolume(M._kelvra_web_volume_step(volume, 1), false);
});
$('mute').addEventListener('click', (e) => {
  e.currentTarget.blur();
  setVolume(volume, !muted);
});
$('volume').textContent = muted ? 'muted' : `${volume}%`;
document.addEventListener('pointerdown', gesture, { capture: true });
document.addEventListener('pointerup', gesture, { capture: true });

// --- For scripts -------------------------------------------------------------------------

window.kelvra = {
  get painted() { return painted; },
  get keyReads() { return keyReads; },
  get framesPosted() { return framesPosted; },
  get soundReport() { return soundReport; },
  figures: () => M.UTF8ToString(M._kelvra_web_sound_figures()),
  timelineMs: () => M._kelvra_web_timeline_ms(),
  retraces: () => M._kelvra_web_retraces(),
  // With ?keep-sound: every frame the worklet was handed, in order.
  keptSound: () => new Promise((resolve) => {
    keptSound.resolve = resolve;
    audio.node.port.postMessage({ giveKept: true });
  }),
  audioState: () => (audioCtx ? audioCtx.state : 'none'),
  // As the browser stops a page's sound by itself.
  stopSoundAsTheBrowserWould: () => audioCtx.suspend(),
  // The browser's own part of the sound's latency, in seconds.
  audioLatency: () => (audioCtx ? { base: audioCtx.baseLatency, output: audioCtx.outputLatency } : null),
};

defaultShow();
