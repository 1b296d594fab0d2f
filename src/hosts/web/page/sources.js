// Where the page's show comes from: a folder beside the page on the web
// server, a folder or a .zip file picked or dropped by the person (read here,
// in the browser, and never sent anywhere), or the files of a single-file
// page. Each gives the show's files by name; the page writes them into the
// module's own folder, where the emulated DOS finds them without regard to
// case, as DOS does.
//
// Nothing here builds an address from a show's contents, and every read is
// bounded: a file larger than any show file is refused, a .zip is read only
// as far as its own directory says, and no entry inflates past its stated
// size.

// The show's files, as the show names them.
export const SHOW_FILE_NAMES = [
  'kelvra.doc',
  'kelvra.000', 'kelvra.001', 'kelvra.002', 'kelvra.003', 'kelvra.004', 'kelvra.005', 'kelvra.006', 'kelvra.007',
  'kelvra.008', 'kelvra.009', 'kelvra.00a',
  'CT-VOICE.DRV',
];

// No show file is near this (the largest the show loads is 63,033 bytes; a
// document is never read, only looked for).
export const MOST_FILE_BYTES = 16 * 1024 * 1024;
// A .zip larger than this is not read at all.
export const MOST_ZIP_BYTES = 256 * 1024 * 1024;
// Entries of a .zip's directory taken in.
export const MOST_ZIP_ENTRIES = 65535;

// Case as DOS ignores it: ASCII letters only.
function dosUpper(name) {
  return name.replace(/[a-z]/g, (c) => c.toUpperCase());
}

// The show's name for a file's name, or null when the show has no such file.
export function showNameOf(name) {
  const upper = dosUpper(name);
  return SHOW_FILE_NAMES.find((n) => dosUpper(n) === upper) ?? null;
}

// A folder given in the page's address (?show=folder/): a relative path
// beside the page, of plain names only, as a folder path ending in '/'; null
// for anything else (an address, an absolute path, '..', odd characters).
export function safeShowFolder(text) {
  if (typeof text !== 'string' || text.length === 0 || text.length > 200) return null;
  if (text.startsWith('/') || text.includes('\\') || text.includes('//')) return null;
  const parts = text.split('/').filter((p, i, all) => p !== '' || i !== all.length - 1);
  if (parts.length === 0) return null;
  for (const p of parts) {
    if (p === '.' || p === '..' || !/^[A-Za-z0-9._-]+$/.test(p)) return null;
  }
  return parts.join('/') + '/';
}

// A stream read no further than `most` bytes; null when it holds more.
async function readAtMost(stream, most) {
  const reader = stream.getReader();
  const chunks = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    if (total > most) {
      reader.cancel();
      return null;
    }
    chunks.push(value);
  }
  return joinChunks(chunks, total);
}

// A response's body no further than `most` bytes; null when it is larger.
async function boundedBytes(response, most) {
  const stated = Number(response.headers.get('Content-Length'));
  if (Number.isFinite(stated) && stated > most) return null;
  if (!response.body) {
    const all = new Uint8Array(await response.arrayBuffer());
    return all.length > most ? null : all;
  }
  return readAtMost(response.body, most);
}

function joinChunks(chunks, total) {
  const out = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

// The file names a server's folder listing links to (python's http.server,
// nginx's and Apache's indexes), matched to the show's names: only names the
// show knows are ever asked for.
export function listedShowFiles(html) {
  const found = [];
  for (const m of html.matchAll(/href\s*=\s*"([^"?#/]+)"/gi)) {
    let name;
    try {
      name = decodeURIComponent(m[1]);
    } catch {
      continue;
    }
    if (showNameOf(name) && !found.includes(name)) found.push(name);
  }
  return found;
}

// The show's files in a folder on the page's own server. A listing, where
// the server gives one, says how each is spelt; without one each is asked
// for as the show spells it, then in small and in capital letters. Returns
// { files: [{name, bytes}], problems: [text] }.
export async function fetchShowFolder(folder, fetchFn = fetch, pageUrl = document.baseURI) {
  const base = new URL(folder, pageUrl);
  const files = [];
  const problems = [];
  let listed = [];
  try {
    const r = await fetchFn(base.href, { credentials: 'same-origin' });
    if (r.ok && (r.headers.get('Content-Type') || '').includes('text/html')) {
      const page = await boundedBytes(r, 1024 * 1024);
      if (page) listed = listedShowFiles(new TextDecoder().decode(page));
    }
  } catch {
    // No listing: the names are tried one by one.
  }
  for (const name of SHOW_FILE_NAMES) {
    const spellings = listed.filter((n) => showNameOf(n) === name);
    if (spellings.length === 0) spellings.push(...new Set([name, name.toLowerCase(), name.toUpperCase()]));
    for (const spelt of spellings) {
      const url = new URL(encodeURIComponent(spelt), base);
      if (url.origin !== base.origin) continue;
      let r;
      try {
        r = await fetchFn(url.href, { credentials: 'same-origin' });
      } catch (e) {
        problems.push(`${spelt}: cannot be fetched (${e.message})`);
        continue;
      }
      if (!r.ok) continue;
      const bytes = await boundedBytes(r, MOST_FILE_BYTES);
      if (!bytes) problems.push(`${spelt}: larger than ${MOST_FILE_BYTES} bytes, not taken`);
      else files.push({ name: spelt, bytes });
      if (listed.length === 0) break;
    }
  }
  return { files, problems };
}

// Of files found in several folders (a folder picked with its subfolders, a
// .zip holding a folder), the folder with the most show files: the show.
// `entries` are {path, ...} with '/' between folders. Returns { entries: the
// entries of that folder whose names are the show's, one for each name,
// problems: the others, each with why }. Of names that differ only in case
// the one the emulated DOS opens is kept (the show's own spelling, else the
// first in sorted order), so the page plays what the window plays; and a
// .zip that names one file many times is read once, not once for each.
export function showFolderOf(entries) {
  const byFolder = new Map();
  for (const e of entries) {
    const slash = e.path.lastIndexOf('/');
    const folder = slash < 0 ? '' : e.path.slice(0, slash);
    const name = e.path.slice(slash + 1);
    const show = showNameOf(name);
    if (!show) continue;
    if (!byFolder.has(folder)) byFolder.set(folder, new Map());
    const named = byFolder.get(folder);
    if (!named.has(show)) named.set(show, []);
    named.get(show).push({ ...e, name });
  }
  let best = null;
  for (const [folder, named] of byFolder) {
    if (!best || named.size > best.named.size || (named.size === best.named.size && folder.length < best.folder.length))
      best = { folder, named };
  }
  const chosen = [];
  const problems = [];
  for (const [show, list] of best ? best.named : []) {
    const sorted = [...list].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    const kept = list.find((e) => e.name === show) ?? sorted[0];
    chosen.push(kept);
    for (const e of list) {
      if (e === kept) continue;
      problems.push(e.name === kept.name ? `${e.path}: named twice, the first is taken`
        : `${e.path}: not taken (${kept.name} has the same name when case is ignored, and DOS opens that one)`);
    }
  }
  return { entries: chosen, problems };
}

// Files picked with the file dialog (a folder: each has its
// webkitRelativePath) or dropped. Returns { files, problems } as above.
export async function readPickedFiles(fileList) {
  const entries = [...fileList].map((f) => ({ path: f.webkitRelativePath || f.relativePath || f.name, file: f }));
  const files = [];
  const { entries: chosen, problems } = showFolderOf(entries);
  for (const e of chosen) {
    if (e.file.size > MOST_FILE_BYTES) {
      problems.push(`${e.name}: larger than ${MOST_FILE_BYTES} bytes, not taken`);
      continue;
    }
    files.push({ name: e.name, bytes: new Uint8Array(await e.file.arrayBuffer()) });
  }
  return { files, problems };
}

// Every file under a dropped folder (FileSystemDirectoryEntry), with its
// path; at most `most` of them.
export async function filesOfDroppedEntry(entry, most = 10000) {
  const out = [];
  async function walk(e, path) {
    if (out.length >= most) return;
    if (e.isFile) {
      const file = await new Promise((resolve, reject) => e.file(resolve, reject));
      out.push({ path: path + e.name, file });
    } else if (e.isDirectory) {
      const reader = e.createReader();
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        for (const child of batch) await walk(child, path + e.name + '/');
      }
    }
  }
  await walk(entry, '');
  return out;
}

// --- .zip files ----------------------------------------------------------------

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

export function crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

class ZipError extends Error {}

// A .zip's directory: its entries' names, methods, sizes and where their
// data lie. Throws ZipError with what is wrong.
export function zipDirectory(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const len = bytes.length;
  // The end record: 22 bytes and a comment of at most 65,535 bytes.
  let end = -1;
  for (let i = len - 22; i >= Math.max(0, len - 22 - 65535); i--) {
    if (view.getUint32(i, true) === 0x06054b50) {
      end = i;
      break;
    }
  }
  if (end < 0) throw new ZipError('not a .zip file (no end of its directory)');
  const count = view.getUint16(end + 10, true);
  const dirSize = view.getUint32(end + 12, true);
  const dirAt = view.getUint32(end + 16, true);
  if (count === 0xffff || dirAt === 0xffffffff) throw new ZipError('a .zip of the large (zip64) kind, which is not read');
  if (count > MOST_ZIP_ENTRIES) throw new ZipError(`more than ${MOST_ZIP_ENTRIES} entries`);
  if (dirAt + dirSize > end) throw new ZipError('its directory lies outside the file');
  const entries = [];
  let at = dirAt;
  for (let n = 0; n < count; n++) {
    if (at + 46 > end || view.getUint32(at, true) !== 0x02014b50) throw new ZipError('its directory is damaged');
    const flags = view.getUint16(at + 8, true);
    const method = view.getUint16(at + 10, true);
    const crc = view.getUint32(at + 16, true);
    const packed = view.getUint32(at + 20, true);
    const size = view.getUint32(at + 24, true);
    const nameLen = view.getUint16(at + 28, true);
    const extraLen = view.getUint16(at + 30, true);
    const commentLen = view.getUint16(at + 32, true);
    const local = view.getUint32(at + 42, true);
    if (at + 46 + nameLen > end) throw new ZipError('its directory is damaged');
    // Names in UTF-8 (flag 11) or in code page 437; the show's are ASCII either way.
    const path = new TextDecoder(flags & 0x800 ? 'utf-8' : 'latin1').decode(bytes.subarray(at + 46, at + 46 + nameLen));
    entries.push({ path: path.replace(/\\/g, '/'), flags, method, crc, packed, size, local });
    at += 46 + nameLen + extraLen + commentLen;
  }
  return entries;
}

async function inflateRaw(data, size) {
  const out = await readAtMost(new Blob([data]).stream().pipeThrough(new DecompressionStream('deflate-raw')), size);
  // Never more than the entry says it holds: a bomb stops here.
  if (!out) throw new ZipError('inflates past its stated size');
  return out;
}

// One entry's bytes, checked against its stated size and CRC.
export async function zipEntryBytes(bytes, entry) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (entry.flags & 1) throw new ZipError('encrypted');
  if (entry.size > MOST_FILE_BYTES) throw new ZipError(`larger than ${MOST_FILE_BYTES} bytes`);
  const at = entry.local;
  if (at + 30 > bytes.length || view.getUint32(at, true) !== 0x04034b50) throw new ZipError('its data are not where the directory says');
  const start = at + 30 + view.getUint16(at + 26, true) + view.getUint16(at + 28, true);
  if (start + entry.packed > bytes.length) throw new ZipError('cut short');
  const data = bytes.subarray(start, start + entry.packed);
  let out;
  if (entry.method === 0) {
    if (entry.packed !== entry.size) throw new ZipError('stored, but its sizes differ');
    out = data.slice();
  } else if (entry.method === 8) {
    try {
      out = await inflateRaw(data, entry.size);
    } catch (e) {
      throw e instanceof ZipError ? e : new ZipError('its compressed data are damaged');
    }
  } else {
    throw new ZipError(`packed by method ${entry.method}, which is not read (only stored and deflated)`);
  }
  if (out.length !== entry.size) throw new ZipError('its size is not the stated one');
  if (crc32(out) !== entry.crc) throw new ZipError('its check sum does not match (damaged)');
  return out;
}

// The show in a .zip file (a File or bytes): the show's files of the folder
// in it that holds the most of them. Returns { files, problems }; a .zip
// that cannot be read at all throws with the reason.
export async function readZip(source) {
  const size = source.size ?? source.length;
  if (size > MOST_ZIP_BYTES) throw new ZipError(`larger than ${MOST_ZIP_BYTES} bytes, not read`);
  const bytes = source instanceof Uint8Array ? source : new Uint8Array(await source.arrayBuffer());
  const files = [];
  const { entries: chosen, problems } = showFolderOf(zipDirectory(bytes));
  for (const e of chosen) {
    try {
      files.push({ name: e.name, bytes: await zipEntryBytes(bytes, e) });
    } catch (err) {
      if (!(err instanceof ZipError)) throw err;
      problems.push(`${e.path}: ${err.message}, not taken`);
    }
  }
  return { files, problems };
}

export function isZipError(e) {
  return e instanceof ZipError;
}
