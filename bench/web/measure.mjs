// What the web benchmark reads and works out, apart from the browser:
// chromium's processes from /proc, the figures' medians and ranges, and the
// addresses and key scripts handed to the pages.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';

// --- /proc ---------------------------------------------------------------

// pid, parent and CPU ticks (user + system, all threads) from the text of
// /proc/PID/stat. The command name sits in parentheses and may itself hold
// spaces and parentheses, so the fields are counted from the last ')'.
export function parseStat(text) {
  const open = text.indexOf('(');
  const close = text.lastIndexOf(')');
  if (open < 0 || close < open) return null;
  const fields = text.slice(close + 2).split(' ');
  // fields[0] is field 3 (state): ppid is field 4, utime 14, stime 15.
  const ticks = Number(fields[11]) + Number(fields[12]);
  const ppid = Number(fields[1]);
  if (!Number.isFinite(ticks) || !Number.isFinite(ppid)) return null;
  return { pid: Number(text.slice(0, open)), ppid, ticks };
}

// The kind of a chromium process from its command line: "browser" for the
// first one, else its --type, with a utility's sub-type after a colon
// ("utility:audio.mojom.AudioService").
export function processKind(argv) {
  const value = (name) => argv.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3);
  const type = value('type');
  if (!type) return 'browser';
  const sub = value('utility-sub-type');
  return sub ? `${type}:${sub}` : type;
}

// Proportional set sizes in kB from the text of /proc/PID/smaps_rollup:
// all of it, and the part in files (chromium's own code and data, whose
// share also falls as other chromiums on the machine map the same files).
export function parsePss(text) {
  const field = (name) => {
    const m = new RegExp(`^${name}:\\s+(\\d+) kB$`, 'm').exec(text);
    return m ? Number(m[1]) : null;
  };
  const pss = field('Pss');
  return pss === null ? null : { pss, file: field('Pss_File') ?? 0 };
}

function readOrNull(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return null;  // the process has gone
  }
}

// Every live process under `rootPid`, the root included: {pid, ticks, kind}.
export function processTree(rootPid) {
  const byParent = new Map();
  const stats = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const text = readOrNull(`/proc/${name}/stat`);
    const stat = text && parseStat(text);
    if (!stat) continue;
    stats.set(stat.pid, stat);
    if (!byParent.has(stat.ppid)) byParent.set(stat.ppid, []);
    byParent.get(stat.ppid).push(stat.pid);
  }
  const out = [];
  const walk = [rootPid];
  while (walk.length) {
    const pid = walk.pop();
    const stat = stats.get(pid);
    if (!stat) continue;
    // Chromium's children rewrite their command line as one string with
    // spaces, so both separators count.
    const argv = (readOrNull(`/proc/${pid}/cmdline`) ?? '').split(/[\0 ]+/);
    out.push({ pid, ticks: stat.ticks, kind: processKind(argv) });
    walk.push(...(byParent.get(pid) ?? []));
  }
  return out;
}

export function pssKb(pid) {
  const text = readOrNull(`/proc/${pid}/smaps_rollup`);
  return text === null ? null : parsePss(text);
}

// The clock ticks of /proc/PID/stat: node has no sysconf, getconf says it.
export const kTicksPerSecond = (() => {
  const out = spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout;
  const ticks = Number(out?.trim());
  if (!(ticks > 0)) throw new Error('getconf CLK_TCK: no answer');
  return ticks;
})();

// CPU used between two samples of processTree, per kind, in seconds. A
// process that started in between counts from zero. `after` may hold, for a
// process that has ended, its last sample.
export function cpuBetween(before, after) {
  const start = new Map(before.map((p) => [p.pid, p.ticks]));
  const byKind = {};
  let total = 0;
  for (const p of after) {
    const used = (p.ticks - (start.get(p.pid) ?? 0)) / kTicksPerSecond;
    byKind[p.kind] = (byKind[p.kind] ?? 0) + used;
    total += used;
  }
  return { total, byKind };
}

export function loadAverage() {
  return os.loadavg().map((v) => v.toFixed(2)).join(' ');
}

// --- figures ----------------------------------------------------------------

export function median(values) {
  if (!values.length) return null;
  const s = [...values].sort((a, b) => a - b);
  const mid = s.length >> 1;
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}

// "12.3 (11.9-13.0)": the median and the range of `values` in `unit`.
export function medianAndRange(values, digits, unit = '') {
  if (!values.length) return '-';
  const f = (v) => v.toFixed(digits);
  const lo = Math.min(...values);
  const hi = Math.max(...values);
  const range = values.length > 1 ? ` (${f(lo)}-${f(hi)})` : '';
  return `${f(median(values))}${unit}${range}`;
}

// --- what the pages are handed ------------------------------------------

// The key script that fades photographs on kelvra's page as the desktop
// benchmark does: the menu left waiting for 2 s (so that the page shows it,
// and says so, before any key), the D/A converter at 378h chosen ("3"), time
// for the first fade-in, then a space a second, ending each picture as its
// fade-in is over, for `seconds` in all.
export function fadingKeyScript(seconds) {
  const tokens = ['+2s', '3', '+8s'];
  for (let t = 10; t < seconds; t += 1) tokens.push('space', '+1s');
  return tokens.join(' ');
}

// `pageUrl` with the key script as its `keys` parameter, every other
// parameter kept. The script's '+' delays must reach the page as '+', not
// as the space a query string makes of a bare '+'.
export function withKeys(pageUrl, script) {
  const url = new URL(pageUrl);
  url.searchParams.set('keys', script);  // URLSearchParams writes '+' as %2B
  return url.href;
}

// How a page says that its first screen is up: "state=VALUE" (an element's
// data-state attribute becomes VALUE) or "console=REGEX" (a console line
// matches).
export function parseReady(signal) {
  const m = /^(state|console)=(.+)$/.exec(signal ?? '');
  if (!m) throw new Error(`--kelvra-ready: "state=VALUE" or "console=REGEX", not "${signal}"`);
  if (m[1] === 'console') new RegExp(m[2]);  // a bad pattern is said now, not in the page
  return { kind: m[1], value: m[2] };
}

// Files that make the page itself, as against the show it plays (the page's
// own address, a folder's, is the caller's to add).
export function isPageFile(urlPath) {
  return /\.(html?|m?js|wasm|css)$/i.test(urlPath);
}
