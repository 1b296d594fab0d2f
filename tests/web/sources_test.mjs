// Where the page's shows come from (src/hosts/web/page/sources.js), under
// node: the ?show= folder's rule, names as DOS matches them, a server's
// listing, the folder picked from many, and .zip files good and hostile.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import zlib from 'node:zlib';
import * as sources from '../../src/hosts/web/page/sources.js';

// A .zip of our own making: entries {path, data, method (0 or 8), flags,
// size (a lie, where given), crc (a lie, where given)}.
function zip(entries, { zip64 = false } = {}) {
  const locals = [];
  const central = [];
  let offset = 0;
  for (const e of entries) {
    const data = Buffer.from(e.data);
    const packed = e.method === 8 ? zlib.deflateRawSync(data) : data;
    const name = Buffer.from(e.path);
    const crc = e.crc ?? sources.crc32(new Uint8Array(data));
    const size = e.size ?? data.length;
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(e.flags ?? 0, 6);
    local.writeUInt16LE(e.method ?? 0, 8);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(packed.length, 18);
    local.writeUInt32LE(size, 22);
    local.writeUInt16LE(name.length, 26);
    locals.push(local, name, packed);
    const c = Buffer.alloc(46);
    c.writeUInt32LE(0x02014b50, 0);
    c.writeUInt16LE(e.flags ?? 0, 8);
    c.writeUInt16LE(e.method ?? 0, 10);
    c.writeUInt32LE(crc, 16);
    c.writeUInt32LE(packed.length, 20);
    c.writeUInt32LE(size, 24);
    c.writeUInt16LE(name.length, 28);
    c.writeUInt32LE(offset, 42);
    central.push(c, name);
    offset += 30 + name.length + packed.length;
  }
  const dir = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(zip64 ? 0xffff : entries.length, 8);
  end.writeUInt16LE(zip64 ? 0xffff : entries.length, 10);
  end.writeUInt32LE(dir.length, 12);
  end.writeUInt32LE(offset, 16);
  return new Uint8Array(Buffer.concat([...locals, dir, end]));
}

test('a ?show= folder is a relative path of plain names beside the page', () => {
  const rows = [
    ['my-show/', 'my-show/'], ['my-show', 'my-show/'], ['shows/one.v2/', 'shows/one.v2/'],
    ['', null], ['/etc/', null], ['../up/', null], ['a/../b/', null], ['./a/', null], ['a//b/', null],
    ['https://example.org/show/', null], ['//example.org/', null], ['a\\b/', null], ['a b/', null],
    ['%2e%2e/', null], ['x'.repeat(201), null],
  ];
  for (const [given, want] of rows) assert.equal(sources.safeShowFolder(given), want, `?show=${given}`);
});

test('show file names match as DOS matches them, and nothing else does', () => {
  const rows = [
    ['kelvra.000', 'kelvra.000'], ['KELVRA.00A', 'kelvra.00a'], ['ct-voice.drv', 'CT-VOICE.DRV'],
    ['Kelvra.Doc', 'kelvra.doc'], ['kelvra.00b', null], ['kelvra.000.bak', null], ['kelvra.00', null],
    // Only ASCII letters have a case: the dotless i is not an i.
    ['kelvra.doc'.replace('e', 'É'), null],
  ];
  for (const [name, want] of rows) assert.equal(sources.showNameOf(name), want, name);
});

test("a server's listing gives the show's files as the folder spells them", () => {
  const listing = `<ul><li><a href="KELVRA.000">KELVRA.000</a></li><li><a href="kelvra.doc">kelvra.doc</a>
    <li><a href="notes.txt">notes.txt</a><li><a href="sub/">sub/</a><li><a href="CT%2DVOICE.DRV">x</a>
    <li><a href="http://elsewhere/kelvra.001">x</a><li><a href="?C=N;O=D">Name</a></ul>`;
  assert.deepEqual(sources.listedShowFiles(listing), ['KELVRA.000', 'kelvra.doc', 'CT-VOICE.DRV']);
});

test('of many folders the one with the most show files is the show, one file for each name', () => {
  const paths = ['top/kelvra.doc', 'top/show/kelvra.000', 'top/show/KELVRA.001', 'top/show/kelvra.doc',
    'other/kelvra.000', 'top/show/readme.txt',
    // Names that differ only in case: the show's spelling, else the first in sorted order, as DOS opens them.
    'top/show/KELVRA.000', 'top/show/kelvra.001', 'top/show/Kelvra.Doc', 'top/show/KELVRA.001'];
  const got = sources.showFolderOf(paths.map((p) => ({ path: p })));
  assert.deepEqual(got.entries.map((e) => e.path), ['top/show/kelvra.000', 'top/show/kelvra.001', 'top/show/kelvra.doc']);
  assert.deepEqual(got.entries.map((e) => e.name), ['kelvra.000', 'kelvra.001', 'kelvra.doc']);
  assert.deepEqual(got.problems.map((p) => p.split(':')[0]),
    ['top/show/KELVRA.000', 'top/show/KELVRA.001', 'top/show/KELVRA.001', 'top/show/Kelvra.Doc']);
  const spelt = sources.showFolderOf(['s/KELVRA.002', 's/Kelvra.002', 's/ct-voice.drv', 's/CT-Voice.drv']
    .map((p) => ({ path: p })));
  assert.deepEqual(spelt.entries.map((e) => e.name), ['KELVRA.002', 'CT-Voice.drv']);
});

test('a .zip gives the files of its show folder, stored or deflated', async () => {
  const picture = new Uint8Array(5000).map((_, i) => i % 64);
  const z = zip([
    { path: 'myshow/kelvra.doc', data: 'doc', method: 0 },
    { path: 'myshow/KELVRA.000', data: picture, method: 8 },
    { path: 'myshow/notes.txt', data: 'not a show file', method: 8 },
    { path: 'elsewhere/kelvra.001', data: 'another folder', method: 0 },
  ]);
  const got = await sources.readZip(z);
  assert.deepEqual(got.problems, []);
  assert.deepEqual(got.files.map((f) => f.name), ['kelvra.doc', 'KELVRA.000']);
  assert.deepEqual(got.files[1].bytes, picture);
});

test('hostile .zip entries are refused one by one, with the reason', async () => {
  const big = new Uint8Array(1 << 20);
  const z = zip([
    { path: 'kelvra.doc', data: 'doc' },
    // A bomb: a megabyte of zeros that says it holds 100 bytes.
    { path: 'kelvra.000', data: big, method: 8, size: 100 },
    { path: 'kelvra.001', data: 'damaged', method: 0, crc: 1234 },
    { path: 'kelvra.002', data: 'secret', method: 0, flags: 1 },
    { path: 'kelvra.003', data: 'other', method: 12 },
    { path: 'kelvra.004', data: 'far too large', method: 0, size: sources.MOST_FILE_BYTES + 1 },
  ]);
  const got = await sources.readZip(z);
  assert.deepEqual(got.files.map((f) => f.name), ['kelvra.doc']);
  const said = got.problems.join('\n');
  for (const want of [/kelvra\.000: inflates past its stated size/, /kelvra\.001: its check sum does not match/,
    /kelvra\.002: encrypted/, /kelvra\.003: packed by method 12/, /kelvra\.004: larger than/])
    assert.match(said, want);
});

test("a .zip's names never reach past the show folder, and one file named many times is read once", async () => {
  const z = zip([
    { path: '../kelvra.000', data: 'up' },
    { path: '/kelvra.001', data: 'root' },
    { path: 'a\\..\\..\\kelvra.002', data: 'back' },
    { path: 'C:/kelvra.003', data: 'drive' },
    // Many entries under one name (their data may even be the same bytes):
    // read once.
    ...Array.from({ length: 50 }, () => ({ path: 'kelvra.004', data: 'x'.repeat(1000), method: 8 })),
  ]);
  const got = await sources.readZip(z);
  // The folder with most show files is the top one ('/kelvra.001' is in it;
  // the others are in folders of their own): only plain show names are taken.
  assert.deepEqual(got.files.map((f) => f.name), ['kelvra.001', 'kelvra.004']);
  assert.equal(got.problems.length, 49);
});

test('what is no .zip at all says why', async () => {
  const rows = [
    [new Uint8Array(5000).fill(7), /not a \.zip file/],
    [zip([{ path: 'kelvra.doc', data: 'x' }], { zip64: true }), /zip64/],
    [zip([{ path: 'kelvra.doc', data: 'x' }]).subarray(40), /directory lies outside the file|damaged/],
  ];
  for (const [bytes, why] of rows) await assert.rejects(sources.readZip(bytes), why);
});

test('a folder on the server: each file asked for by its name, within the folder, bounded', async () => {
  const served = new Map([['KELVRA.000', 'picture'], ['kelvra.doc', 'doc'], ['kelvra.001', 'x'.repeat(10)]]);
  const asked = [];
  const fetchFn = async (url) => {
    asked.push(url);
    const name = decodeURIComponent(new URL(url).pathname.split('/').pop());
    if (!served.has(name)) return new Response(null, { status: 404 });
    const headers = name === 'kelvra.001' ? { 'Content-Length': String(sources.MOST_FILE_BYTES + 1) } : {};
    return new Response(served.get(name), { status: 200, headers });
  };
  const got = await sources.fetchShowFolder('shows/one/', fetchFn, 'http://127.0.0.1:8000/page/index.html');
  assert.deepEqual(got.files.map((f) => f.name).sort(), ['KELVRA.000', 'kelvra.doc']);
  assert.match(got.problems.join('\n'), /kelvra\.001: larger than/);
  for (const url of asked) assert.ok(url.startsWith('http://127.0.0.1:8000/page/shows/one/'), url);
  // Without a listing: as the show spells it, then small, then capital letters.
  const forPicture = asked.filter((u) => /kelvra\.000$/i.test(u)).map((u) => u.split('/').pop());
  assert.deepEqual(forPicture, ['kelvra.000', 'KELVRA.000']);
});
