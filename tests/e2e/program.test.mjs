// The whole Linux program end to end: the built binary in a real WebKitGTK window under Xvfb,
// driven through WebKit's remote inspector, clicked through every screen as a user would; what
// the page shows is checked against what the native side did to its private world (simulated
// registry, backup file, temporary folders, Trash). A screenshot of each screen is kept.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { hostname } from 'node:os';
import { join, resolve } from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import { PageSession } from './lib/page_session.mjs';
import { Screen } from './lib/page.mjs';
import { privateWorld, startProgram, worldEnvironment } from './lib/program.mjs';
import { backupFile, dwordHex, filesBelow, registryValue } from './lib/world.mjs';

const program = process.env.VELKORA_PROGRAM;
const artifacts = resolve(process.env.VELKORA_E2E_ARTIFACTS ?? 'e2e-artifacts');
assert.ok(program, 'VELKORA_PROGRAM names the built velkora binary');
mkdirSync(artifacts, { recursive: true });

const root = mkdtempSync(join(artifacts, 'world-'));
const world = privateWorld(root);
let running, session, screen;

// Files the cleanup screen will find: 3 KiB in TEMP (one of them in a subfolder), 512 bytes in
// the Windows temporary folder (deselected, so it stays), 2 KiB in the Trash.
function prepareCleanup() {
  writeFileSync(join(world.temp, 'setup.log'), Buffer.alloc(1024, 1));
  writeFileSync(join(world.temp, 'installer.tmp'), Buffer.alloc(1024, 2));
  mkdirSync(join(world.temp, 'unpacked'));
  writeFileSync(join(world.temp, 'unpacked', 'data.bin'), Buffer.alloc(1024, 3));
  mkdirSync(join(world.windows, 'Temp'));
  writeFileSync(join(world.windows, 'Temp', 'keep.tmp'), Buffer.alloc(512, 4));
  const trash = join(world.data, 'Trash');
  mkdirSync(join(trash, 'files'), { recursive: true });
  mkdirSync(join(trash, 'info'), { recursive: true });
  writeFileSync(join(trash, 'files', 'old-demo.zip'), Buffer.alloc(2048, 5));
  writeFileSync(
    join(trash, 'info', 'old-demo.zip.trashinfo'),
    '[Trash Info]\nPath=/home/jogador/old-demo.zip\nDeletionDate=2026-01-02T03:04:05\n',
  );
}

async function shot(name) {
  await new Promise((r) => setTimeout(r, 250)); // let the 150 ms transitions end
  writeFileSync(join(artifacts, `${name}.png`), await session.screenshot());
}

/** Every toast raised from now on, in order (one still on view from before is not counted). */
async function recordToasts() {
  await screen.call(`(() => {
    window.__toasts = [];
    window.__toastObserver?.disconnect();
    let last = __e2e.toast();
    const seen = () => {
      const text = __e2e.toast();
      if (text && text !== last) window.__toasts.push(text);
      last = text;
    };
    window.__toastObserver = new MutationObserver(seen);
    window.__toastObserver.observe(document.body, { subtree: true, childList: true, characterData: true });
    return true;
  })()`);
}
const toasts = () => screen.call('window.__toasts');

const counted = (rows) => rows.filter((t) => t.category !== 'jogos' && t.available);
const score = (rows) => {
  const c = counted(rows);
  return c.length === 0 ? 0 : Math.round((c.filter((t) => t.applied).length * 100) / c.length);
};
const homeSummary = () =>
  screen.call(`(() => {
    const text = __e2e.main();
    const ring = /(\\d+)% otimizado/.exec(text);
    const line = /(\\d+) de (\\d+) ajustes ativos/.exec(text);
    return ring && line ? { score: +ring[1], applied: +line[1], counted: +line[2] } : null;
  })()`);
const summaryOf = (rows) => ({
  score: score(rows),
  applied: counted(rows).filter((t) => t.applied).length,
  counted: counted(rows).length,
});
/** Waits until the home screen shows what the native list says. */
async function homeShowsNativeList() {
  const rows = await screen.invoke('list_tweaks');
  const expected = summaryOf(rows);
  await screen.waitFor(
    `((s) => s && s.score === ${expected.score} && s.applied === ${expected.applied} && s.counted === ${expected.counted})((() => {
      const text = __e2e.main();
      const ring = /(\\d+)% otimizado/.exec(text);
      const line = /(\\d+) de (\\d+) ajustes ativos/.exec(text);
      return ring && line ? { score: +ring[1], applied: +line[1], counted: +line[2] } : null;
    })())`,
    `the home screen at ${JSON.stringify(expected)}`,
  );
  return { rows, summary: expected };
}

const graphics = ['hklm', 'SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers', 'HwSchMode'];

describe('the Linux program, end to end', () => {
  before(async () => {
    prepareCleanup();
    running = await startProgram(program, worldEnvironment(world));
    session = await PageSession.open(running.port);
    screen = new Screen(session);
    await screen.waitFor(`__e2e.heading().startsWith('Olá')`, 'the home screen');
  });

  after(async () => {
    session?.close();
    const ended = await running?.stop();
    if (running && ended.code !== null && ended.code !== 0) {
      console.log(`velkora ended with ${ended.code}: ${running.stderr()}`);
    }
    if (process.exitCode === undefined || process.exitCode === 0) rmSync(root, { recursive: true, force: true });
  });

  afterEach(() => {
    const errors = session ? session.errors.splice(0) : [];
    assert.deepEqual(errors, [], 'the page logged errors to its console');
  });

  test('Início greets the host, counts the applied tweaks and shows the profile', async () => {
    await screen.waitFor(
      `__e2e.heading() === ${JSON.stringify(`Olá, ${hostname()} 👾`)}`,
      'the greeting with the host name',
    );
    const { summary } = await homeShowsNativeList();
    assert.ok(summary.counted > 0, 'some tweaks count on this machine');
    const info = await screen.invoke('get_system_info');
    const main = await screen.main();
    assert.ok(main.includes(`${info.cpu} (${info.cores} threads)`), main);
    assert.ok(main.includes(`${info.ramGb} GB`), main);
    assert.ok(main.includes(info.os), main);
    assert.ok(!main.includes('não está rodando como administrador') === info.isAdmin, main);
    // The three level tiles and their cumulative counts.
    for (const label of ['Leve', 'Médio', 'Extremo']) assert.ok(main.includes(label), label);
    assert.equal(await screen.call(`__e2e.checkboxOf('Criar ponto de restauração antes')`), true);
    await shot('inicio');
  });

  test('Início optimises at medio with the restore point, then reverts everything', async () => {
    const { rows: before, summary: start } = await homeShowsNativeList();
    const medio = counted(before).filter((t) => t.level !== 'extremo');
    assert.deepEqual(registryValue(world, ...graphics), { type: 4, hex: dwordHex(1) }, 'HwSchMode as seeded');

    await recordToasts();
    await screen.click('Otimizar agora');
    // No PowerShell on this machine: the restore point's warning first, then the result.
    const result = await screen.waitFor(
      `((t) => t.length >= 2 && t)(window.__toasts)`,
      'the restore-point warning and the result toast',
      60_000,
    );
    assert.equal(
      result[0],
      'Ponto de restauração não foi criado (Falha ao executar powershell: program not found). Continuando assim mesmo.',
    );
    const after = await screen.invoke('list_tweaks');
    const applied = medio.filter((t) => after.find((a) => a.id === t.id).applied).length;
    const failed = medio.length - applied;
    assert.equal(
      result[1],
      failed > 0
        ? `${applied} ajustes aplicados, ${failed} falharam.`
        : `${medio.length} ajustes aplicados! Reinicie o PC para o efeito completo.`,
    );
    const raised = (await homeShowsNativeList()).summary;
    assert.ok(raised.score > start.score, `the score rose from ${start.score} to ${raised.score}`);
    assert.deepEqual(registryValue(world, ...graphics), { type: 4, hex: dwordHex(2) }, 'HwSchMode applied');
    assert.ok('hags_on' in backupFile(world), 'the previous value is kept in the backup file');
    await shot('inicio-otimizado');

    await recordToasts();
    await screen.click('Reverter tudo');
    await screen.waitFor(`__e2e.buttons('Clique de novo para confirmar').length === 1`, 'the armed revert');
    await shot('inicio-confirmar');
    await screen.click('Clique de novo para confirmar');
    const reverted = await screen.waitFor(`((t) => t.length >= 1 && t)(window.__toasts)`, 'the revert toast', 60_000);
    const left = (await screen.invoke('list_tweaks')).filter((t) => t.applied && t.category !== 'jogos');
    assert.equal(
      reverted[0],
      left.length === 0 ? 'Tudo revertido ao original.' : `${left.length} ajustes não puderam ser revertidos.`,
    );
    const back = (await homeShowsNativeList()).summary;
    assert.deepEqual(back, start, 'the score is back where it was');
    assert.deepEqual(registryValue(world, ...graphics), { type: 4, hex: dwordHex(1) }, 'HwSchMode restored');
  });

  test('Desempenho applies and reverts one switch, with its registry value and the reboot toast', async () => {
    await screen.navigate('Desempenho', 'Desempenho');
    const name = 'Agendamento de GPU acelerado por hardware';
    await screen.waitForSwitch(name, false);
    // The chips filter by category: Serviços alone hides the FPS tweak, Todos brings it back.
    for (const chip of ['Todos', 'FPS', 'Latência', 'Privacidade', 'Serviços']) {
      assert.equal((await screen.call(`__e2e.buttons(${JSON.stringify(chip)}).length`)) >= 1, true, chip);
    }
    await screen.click('Serviços');
    await screen.waitFor(`__e2e.switchOf(${JSON.stringify(name)}) === null`, 'the FPS tweak hidden');
    assert.ok((await screen.main()).includes('Desativar spooler de impressão'));
    await screen.click('Todos');
    await screen.waitForSwitch(name, false);
    const main = await screen.main();
    assert.ok(!main.includes('CS2: prioridade alta de CPU'), 'the games tweaks stay on their own screen');

    assert.deepEqual(registryValue(world, ...graphics), { type: 4, hex: dwordHex(1) });
    await recordToasts();
    await screen.toggle(name);
    await screen.waitForSwitch(name, true);
    assert.deepEqual(await toasts(), [`${name}: reinicie o PC para ter efeito.`]);
    assert.deepEqual(registryValue(world, ...graphics), { type: 4, hex: dwordHex(2) });
    await shot('desempenho');

    await recordToasts();
    await screen.toggle(name);
    await screen.waitForSwitch(name, false);
    assert.deepEqual(registryValue(world, ...graphics), { type: 4, hex: dwordHex(1) });
    assert.ok(!('hags_on' in backupFile(world)), 'the backup entry is gone once reverted');
    assert.deepEqual(await toasts(), [], 'reverting shows nothing');
  });

  test('Jogos switches the CS2 priority and copies its launch options', async () => {
    await screen.navigate('Jogos', 'Jogos');
    const name = 'CS2: prioridade alta de CPU';
    const perf = ['hklm', 'SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\cs2.exe\\PerfOptions', 'CpuPriorityClass'];
    await screen.waitForSwitch(name, false);
    assert.equal(registryValue(world, ...perf), null);
    await screen.toggle(name);
    await screen.waitForSwitch(name, true);
    assert.deepEqual(registryValue(world, ...perf), { type: 4, hex: dwordHex(3) });

    const options = '-novid -fullscreen -nojoy +fps_max 0';
    await screen.click(options);
    await screen.waitFor(
      `!!__e2e.buttons(${JSON.stringify(options)})[0]?.querySelector('.lucide-check, [class*=emerald]')`,
      'the copied mark',
    );
    // What the X clipboard holds, as another program reads it (the page does not await its write).
    const clipboard = () => {
      try {
        return execFileSync('xclip', ['-selection', 'clipboard', '-o'], { timeout: 5000, stdio: 'pipe' }).toString();
      } catch {
        return null;
      }
    };
    for (let tries = 0; clipboard() !== options && tries < 50; tries++) await new Promise((r) => setTimeout(r, 100));
    assert.equal(clipboard(), options);
    await shot('jogos');
    await screen.toggle(name);
    await screen.waitForSwitch(name, false);
    assert.equal(registryValue(world, ...perf), null);
  });

  test('Limpeza measures TEMP and the Trash, cleans the chosen targets and measures again', async () => {
    await screen.navigate('Limpeza', 'Limpeza');
    await screen.click('Analisar agora');
    await screen.waitFor(`!!__e2e.label('Lixeira')`, 'the measured list');
    const rowText = (name) => screen.call(`__e2e.norm(__e2e.label(${JSON.stringify(name)})?.textContent)`);
    assert.match(await rowText('Arquivos temporários do usuário'), /3\.0 KB3 arquivos$/);
    assert.match(await rowText('Arquivos temporários do Windows'), /512 B1 arquivos$/);
    assert.match(await rowText('Lixeira'), /2\.0 KB1 arquivos$/);
    assert.equal(await screen.call(`__e2e.checkboxOf('Lixeira')`), false, 'the Trash is not chosen by default');

    await screen.call(`__e2e.clickLabel('Arquivos temporários do Windows')`);
    await screen.call(`__e2e.clickLabel('Lixeira')`);
    await screen.waitFor(`__e2e.buttons('Limpar 5.0 KB').length === 1`, 'the header button with the chosen size');
    await shot('limpeza');

    await recordToasts();
    await screen.click('Limpar 5.0 KB');
    await screen.waitFor(`window.__toasts.length >= 1`, 'the cleaning toast', 60_000);
    assert.deepEqual(await toasts(), ['5.0 KB liberados (4 arquivos). Arquivos em uso foram ignorados.']);
    assert.deepEqual(filesBelow(world.temp), []);
    assert.deepEqual(filesBelow(join(world.data, 'Trash')), []);
    assert.deepEqual(filesBelow(join(world.windows, 'Temp')), ['keep.tmp'], 'the deselected target is untouched');
    await screen.waitFor(
      `/0 B0 arquivos$/.test(__e2e.norm(__e2e.label('Arquivos temporários do usuário')?.textContent))`,
      'the list measured again',
    );
    assert.match(await rowText('Lixeira'), /0 B0 arquivos$/);
    assert.equal(await screen.call(`__e2e.checkboxOf('Lixeira')`), false, 'the selection is back to the defaults');
    await shot('limpeza-depois');
  });

  test('Inicialização switches a Run entry off and on through its StartupApproved bytes', async () => {
    await screen.navigate('Inicialização', 'Inicialização');
    const items = await screen.invoke('list_startup');
    const enabled = items.filter((i) => i.enabled).length;
    const subtitle = (n) => `${n} de ${items.length} programas abrem junto com o Windows.`;
    await screen.waitFor(`__e2e.main().includes(${JSON.stringify(subtitle(enabled))})`, 'the subtitle');
    const steam = items.find((i) => i.name === 'Steam');
    assert.equal(steam?.enabled, true);
    const approved = ['hkcu', 'Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run', 'Steam'];
    const run = ['hkcu', 'Software\\Microsoft\\Windows\\CurrentVersion\\Run', 'Steam'];
    const command = registryValue(world, ...run);
    await screen.waitForSwitch('Steam', true);
    await shot('inicializacao');

    await screen.toggle('Steam');
    await screen.waitForSwitch('Steam', false);
    assert.deepEqual(registryValue(world, ...approved), { type: 3, hex: '03' + '00'.repeat(11) });
    await screen.waitFor(`__e2e.main().includes(${JSON.stringify(subtitle(enabled - 1))})`, 'one program fewer');
    await screen.toggle('Steam');
    await screen.waitForSwitch('Steam', true);
    assert.deepEqual(registryValue(world, ...approved), { type: 3, hex: '02' + '00'.repeat(11) });
    await screen.waitFor(`__e2e.main().includes(${JSON.stringify(subtitle(enabled))})`, 'the count back');
    assert.deepEqual(registryValue(world, ...run), command, 'the Run value itself is never touched');
  });
});
