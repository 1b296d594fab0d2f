// The golden runs executed by the WebAssembly build under node give the
// native build's stored records, row by row.
//
// usage: node golden.mjs PATH/kelvra_golden_wasm.js PATH/tests/golden/runs.txt
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

const [driver, stored] = process.argv.slice(2);
const want = new Map();
for (const line of readFileSync(stored, 'utf8').split('\n')) {
  if (!line || line.startsWith('#')) continue;
  const space = line.indexOf(' ');
  want.set(line.slice(0, space), line.slice(space + 1));
}
// Node's own fetch would make the module fetch its .wasm over the network.
const out = execFileSync(process.execPath, ['--no-experimental-fetch', driver], { encoding: 'utf8' });
let failed = 0, passed = 0;
const seen = new Set();
for (const line of out.split('\n')) {
  if (!line) continue;
  const space = line.indexOf(' ');
  const name = line.slice(0, space), got = line.slice(space + 1);
  seen.add(name);
  if (!want.has(name)) {
    console.log(`FAIL ${name}: no stored record`);
    failed++;
  } else if (want.get(name) !== got) {
    console.log(`FAIL ${name}:\n  stored ${want.get(name)}\n  wasm   ${got}`);
    failed++;
  } else {
    console.log(`ok   ${name}`);
    passed++;
  }
}
for (const name of want.keys()) {
  if (!seen.has(name)) {
    console.log(`FAIL ${name}: the WebAssembly build did not run it`);
    failed++;
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
