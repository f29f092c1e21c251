// The shell's benchmarks, each a ratio against a bare WebKitGTK window in the same run:
//   round trip   1,000 sequential page calls of a cheap command against 1,000 raw script-message
//                echoes answered by WebKit's message reply (median and 99th percentile)
//   start-up     from starting the program to the first paint of the home screen
//   memory       resident memory of all its processes once idle
// Run from the repository under a display (see README, Developer):
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/shell/bench.mjs [build folder] [runs]
//
// WebKit coarsens the page's clocks to 1 ms, so each call is timed by the inspector's own console
// timestamps (microseconds): the page logs a distinct line before every call, and the gap between
// two lines is one round trip plus one console line. The console-only loop shows that share.
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PageSession } from '../../tests/e2e/lib/page_session.mjs';
import { privateWorld, startProgram, worldEnvironment } from '../../tests/e2e/lib/program.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const build = resolve(process.argv[2] ?? join(repo, 'build/linux'));
const runs = Number(process.argv[3] ?? 5);
const programPath = join(build, 'src/shell/velkora');
const barePath = join(build, 'bench/shell/bench_bare_window');
const page = join(repo, 'ui/dist');
for (const needed of [programPath, barePath, join(page, 'index.html')]) {
  if (!existsSync(needed)) throw new Error(`missing ${needed}: build the linux preset first`);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const sorted = (values) => [...values].sort((a, b) => a - b);
const quantile = (values, q) => {
  const s = sorted(values);
  return s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)];
};
const median = (values) => quantile(values, 0.5);

async function start(which) {
  const root = mkdtempSync(join(tmpdir(), 'velkora-bench-'));
  const env = worldEnvironment(privateWorld(root));
  const startedAt = performance.timeOrigin + performance.now();
  const running =
    which === 'program'
      ? await startProgram(programPath, env)
      : await startProgram(barePath, env, [page]);
  const session = await PageSession.open(running.port, { timeoutMs: 60_000 });
  return {
    running,
    session,
    startedAt,
    async stop() {
      session.close();
      await running.stop();
      rmSync(root, { recursive: true, force: true });
    },
  };
}

/** Epoch milliseconds of the page's first contentful paint. */
async function firstPaint(session) {
  return session.waitFor(
    `(() => { const p = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
      return p && performance.timeOrigin + p.startTime; })()`,
    'the first paint',
    60_000,
  );
}

/** Resident memory in KiB of every process in the program's process group. */
function residentKiB(groupId) {
  let total = 0;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[2]) !== groupId) continue;
      const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${entry}/status`, 'utf8'));
      if (rss) total += Number(rss[1]);
    } catch {
      /* the process ended meanwhile */
    }
  }
  return total;
}

/** Gaps between consecutive console lines of a page loop, in ms; `step` runs between lines. */
async function timedLoop(session, step, count) {
  const stamps = [];
  session.onEvent = (m) => {
    if (m.method === 'Console.messageAdded' && m.params.message.text.startsWith('bench ')) {
      stamps.push(m.params.message.timestamp * 1000);
    }
  };
  const warmUp = 50;
  await session.evaluate(`(async () => {
    for (let i = 0; i < ${count + warmUp + 1}; i++) {
      console.debug('bench ' + i);
      ${step}
    }
    return true;
  })()`);
  while (stamps.length < count + warmUp + 1) await sleep(20);
  session.onEvent = null;
  const gaps = [];
  for (let i = warmUp + 1; i < stamps.length; i++) gaps.push(stamps[i] - stamps[i - 1]);
  return gaps;
}

const calls = 1000;
const rounds = 5;
const results = { call: [], consoleOnly: [], echo: [], echoReply: [] };

// Round trip: the program's page calls a command that is answered by its argument error (the
// whole road: request key, bridge, a task on a worker, the reply) against a bare echo. The two
// windows take turns, one open at a time, so a slow spell of the machine falls on both.
async function opened(which) {
  const started = await start(which);
  await firstPaint(started.session);
  await sleep(1000);
  return started;
}
for (let round = 0; round < rounds; round++) {
  const perRound = calls / rounds;
  const program = await opened('program');
  const call = `try { await window.velkora.invoke('apply_tweak', {}); } catch {}`;
  results.call.push(...(await timedLoop(program.session, call, perRound)));
  results.consoleOnly.push(...(await timedLoop(program.session, `await Promise.resolve();`, perRound)));
  await program.stop();

  const bare = await opened('bare');
  results.echoReply.push(...(await timedLoop(bare.session, `await window.__benchEchoReply('x');`, perRound)));
  results.echo.push(...(await timedLoop(bare.session, `await window.__benchEcho('x');`, perRound)));
  await bare.stop();
}

// Start-up and idle memory, alternating program and bare window, medians of the runs.
const startUp = { program: [], bare: [] };
const memory = { program: [], bare: [] };
for (let run = 0; run < runs; run++) {
  for (const which of ['program', 'bare']) {
    const started = await start(which);
    startUp[which].push((await firstPaint(started.session)) - started.startedAt);
    started.session.close(); // idle: nothing attached
    await sleep(3000);
    memory[which].push(residentKiB(started.running.child.pid));
    await started.running.stop();
  }
}

const ms = (v) => `${v.toFixed(3)} ms`;
const ratio = (a, b) => `${(a / b).toFixed(2)}×`;
const line = (label, a, b, goal) => console.log(`${label.padEnd(34)} ${a.padStart(12)} ${b.padStart(12)}   ${goal}`);
console.log(`${''.padEnd(34)} ${'program'.padStart(12)} ${'bare'.padStart(12)}   ratio`);
// The yardstick is the echo answered as the program answers its calls: by WebKit's message reply.
const [callMedian, echoMedian] = [median(results.call), median(results.echoReply)];
const [callP99, echoP99] = [quantile(results.call, 0.99), quantile(results.echoReply, 0.99)];
line('round trip, median', ms(callMedian), ms(echoMedian), `${ratio(callMedian, echoMedian)} (goal ≤ 0.5 ms and ≤ 1.5×)`);
line('round trip, 99th percentile', ms(callP99), ms(echoP99), ratio(callP99, echoP99));
line('  bare echo answered by a script', '', ms(median(results.echo)), '(median; a script run by the host)');
line('  of which one console line', ms(median(results.consoleOnly)), '', '(median, in both)');
const [upP, upB] = [median(startUp.program), median(startUp.bare)];
line(`start to first paint (${runs} runs)`, ms(upP), ms(upB), `${ratio(upP, upB)} (goal ≤ 1.2×)`);
const [memP, memB] = [median(memory.program), median(memory.bare)];
line('resident memory once idle', `${(memP / 1024).toFixed(1)} MiB`, `${(memB / 1024).toFixed(1)} MiB`, `${ratio(memP, memB)} (goal ≤ 1.2×)`);
