// Which Node the set-up takes for the page's tools: read from the engines fields of a lock file,
// leaving out packages made for another system or processor, and, when the machine's is too old,
// the newest version of a long-term line that meets them all.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const script = process.env.VELKORA_NODE_ENGINES;
assert.ok(script, 'VELKORA_NODE_ENGINES names scripts/node-engines.cjs');

const folder = mkdtempSync(join(tmpdir(), 'node-engines-'));
process.on('exit', () => rmSync(folder, { recursive: true, force: true }));

// A lock file whose packages carry these entries.
let locks = 0;
function lockWith(packages) {
  const file = join(folder, `lock-${locks++}.json`);
  writeFileSync(file, JSON.stringify({ lockfileVersion: 3, packages: { '': { name: 'page' }, ...packages } }));
  return file;
}

function run(args, input) {
  const result = spawnSync(process.execPath, [script, ...args], { input, encoding: 'utf8' });
  return { code: result.status, out: result.stdout.trim(), err: result.stderr };
}

const tools = lockWith({
  'node_modules/vite': { engines: { node: '^20.19.0 || >=22.12.0' } },
  'node_modules/vitest': { engines: { node: '^20.0.0 || ^22.0.0 || >=24.0.0' } },
  'node_modules/old-helper': { engines: { node: '>=6' } },
  'node_modules/no-engines': {},
  'node_modules/odd-engines': { engines: ['node >= 0.4'] }, // an old package.json form, not a range
  // Made for other processors and systems: never installed here, so their demands do not count.
  'node_modules/@x/binding-wasm32': { cpu: ['wasm32'], engines: { node: '>=99' } },
  'node_modules/@x/binding-darwin': { os: ['darwin'], engines: { node: '>=99' } },
  'node_modules/@x/not-on-linux': { os: ['!linux'], engines: { node: '>=99' } },
  // Made for this system and processor: counts.
  'node_modules/@x/binding-linux-x64': { os: ['linux'], cpu: ['x64'], engines: { node: '>=20.5' } },
});
const e2e = lockWith({ 'node_modules/ws': { engines: { node: '>=10.0.0' } } });

test('a Node is checked against every range of every lock file', () => {
  const rows = [
    // version, fits, ranges it misses
    ['v22.12.0', true, ''],
    ['v20.19.0', true, ''],
    ['v24.0.0', true, ''],
    ['v18.19.0', false, '^20.19.0 || >=22.12.0\n^20.0.0 || ^22.0.0 || >=24.0.0\n>=20.5'],
    ['v20.18.1', false, '^20.19.0 || >=22.12.0'], // Debian-like 20 too old for the bundler
    ['v23.1.0', false, '^20.0.0 || ^22.0.0 || >=24.0.0'], // in a gap of the test runner's range
    ['v22.11.0', false, '^20.19.0 || >=22.12.0'],
  ];
  for (const [version, fits, missed] of rows) {
    const { code, out } = run(['check', version, tools, e2e]);
    assert.equal(code, fits ? 0 : 1, `${version}: ${out}`);
    assert.equal(out, missed, version);
  }
});

test('a lock file of its own counts as much as the page\'s', () => {
  const strict = lockWith({ 'node_modules/ws': { engines: { node: '>=24' } } });
  assert.equal(run(['check', 'v22.12.0', tools, strict]).code, 1);
  assert.equal(run(['check', 'v22.12.0', tools]).code, 0);
});

test('the Node fetched is the newest of a long-term line that meets every range', () => {
  const rows = [
    // offered versions, version taken ('' none)
    [['18.20.0', '20.19.5', '22.12.0', '22.22.2', '24.15.0'], '24.15.0'],
    [['22.22.2', '23.11.0', '25.2.0'], '22.22.2'], // odd lines are never long-term
    [['20.18.0', '22.11.0', '23.5.0'], ''], // nothing fits
    [['24.15.0', '24.3.0', '24.15.0-rc.1', 'not-a-version'], '24.15.0'],
  ];
  for (const [offered, taken] of rows) {
    const { code, out } = run(['pick', tools, e2e], JSON.stringify(offered));
    assert.equal(code, taken ? 0 : 1, offered.join(' '));
    assert.equal(out, taken, offered.join(' '));
  }
});

test('an npm is taken only when its own engines range admits the Node', () => {
  assert.equal(run(['meets', '26.15.0', '^22.22.2 || ^24.15.0 || >=26.0.0']).code, 0);
  assert.equal(run(['meets', '24.3.0', '^22.22.2 || ^24.15.0 || >=26.0.0']).code, 1);
});
