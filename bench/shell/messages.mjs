// What one large page message costs the window: for each shape of a keyed call of about 4 MiB (within
// the size bound), the time from posting it until it is answered, and until a small call posted right
// after it is answered. The UI thread takes messages in order, so the small call's wait is what the
// large one held the window for. A refused call is never answered.
// Run from the repository under a display (see README, Developer):
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/shell/messages.mjs [build folder] [runs] [shape filter]
// The last line posts the wide object itself, not its text, straight to WebKit's handler: WebKit
// converts it before the host can see that it is no string, and the host then drops it.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PageSession } from '../../tests/e2e/lib/page_session.mjs';
import { privateWorld, startProgram, worldEnvironment } from '../../tests/e2e/lib/program.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const build = resolve(process.argv[2] ?? join(repo, 'build/linux'));
const runs = Number(process.argv[3] ?? 3);
const only = process.argv[4] ?? '';
const programPath = join(build, 'src/shell/velkora');
if (!existsSync(programPath)) throw new Error(`missing ${programPath}: build the linux preset first`);

// Each builds the arguments of one call in the page; all stay under 4 MiB of message text.
const shapes = {
  'one wide object (340,000 members)': `(() => { const o = {}; for (let i = 0; i < 340000; i++) o['k' + String(i).padStart(6, '0')] = 0; return { id: 'x', o }; })()`,
  'one long list (2,000,000 numbers)': `({ id: 'x', list: new Array(2000000).fill(0) })`,
  'nested 5,000 deep': `(() => { let v = 0; for (let i = 0; i < 5000; i++) v = [v]; return { id: 'x', v }; })()`,
  'one 4 MiB string': `({ id: 'x'.repeat(4 * 1024 * 1024 - 200) })`,
  'lone surrogates (600,000)': `({ id: '\\ud800'.repeat(600000) })`,
  '9 objects of 1,000 members, 440-byte names': `(() => { const p = 'n'.repeat(432); const objects = []; for (let k = 0; k < 9; k++) { const o = {}; for (let i = 0; i < 1000; i++) o[p + String(i).padStart(8, '0')] = 0; objects.push(o); } return { id: 'x', objects }; })()`,
};

shapes['not a string: the wide object itself'] = shapes['one wide object (340,000 members)'];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// In the page: posts the large call, then at once a small one; the times in ms after the post, the
// large call's null when it was not answered within `waitMs`.
const measure = (build, waitMs) => `(async () => {
  const args = ${build};
  const text = JSON.stringify(args).length;
  let largeAt = null;
  const started = performance.now();
  window.velkora.invoke('apply_tweak', args).then(() => {}, () => {}).then(() => { largeAt = performance.now() - started; });
  const posted = performance.now();
  await window.velkora.invoke('plugin:app|name');
  const smallAt = performance.now() - started;
  const until = performance.now() + ${waitMs};
  while (largeAt === null && performance.now() < until) await new Promise((r) => setTimeout(r, 20));
  return { text, post: posted - started, small: smallAt, large: largeAt };
})()`;

// The same for a value posted to the transport itself, which nothing answers.
const postRaw = (build) => `(async () => {
  const args = ${build};
  const started = performance.now();
  window.webkit.messageHandlers.velkora.postMessage(args);
  const posted = performance.now();
  await window.velkora.invoke('plugin:app|name');
  return { text: JSON.stringify(args).length, post: posted - started, small: performance.now() - started, large: null };
})()`;

const root = mkdtempSync(join(tmpdir(), 'velkora-bench-'));
const running = await startProgram(programPath, worldEnvironment(privateWorld(root)));
try {
  const session = await PageSession.open(running.port, { timeoutMs: 60_000 });
  await session.waitFor(`typeof window.velkora === 'object'`, 'the bridge', 60_000);
  await sleep(1000);
  console.log(`${'shape'.padEnd(46)} ${'text'.padStart(9)} ${'post'.padStart(9)} ${'small call'.padStart(11)} ${'large call'.padStart(11)}`);
  for (const [name, build] of Object.entries(shapes)) {
    if (!name.includes(only)) continue;
    const results = [];
    const post = name.startsWith('not a string') ? postRaw : measure;
    for (let run = 0; run < runs; run++) results.push(await session.evaluate(post(build, 2000)));
    const answered = results.filter((r) => r.large !== null);
    const ms = (v) => `${v.toFixed(0)} ms`;
    console.log(
      `${name.padEnd(46)} ${(results[0].text / 1048576).toFixed(2).padStart(5)} MiB ${ms(median(results.map((r) => r.post))).padStart(9)} ` +
        `${ms(median(results.map((r) => r.small))).padStart(11)} ${(answered.length ? ms(median(answered.map((r) => r.large))) : 'refused').padStart(11)}`,
    );
  }
  session.close();
} finally {
  await running.stop();
  rmSync(root, { recursive: true, force: true });
}
